/*
 * Puts std::recursive_mutex and std::thread behind C handles and keeps a doubly linked list of
 * untyped items. A started thread's handle is given up by either a join or a detach, which frees
 * it and clears the caller's pointer. The list functions take no lock, so threads that share a
 * list must guard it themselves.
 */
#include "ss_thread.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

struct ss_mutex_impl {
  std::recursive_mutex m;
};

struct ss_thread_impl {
  std::thread t;
  // Shared with the running thread, which may outlive a detached handle.
  std::shared_ptr<int> result = std::make_shared<int>(0);
};

extern "C" {

int ss_mutex_create(ss_mutex* m) {
  if (!m) return -1;
  *m = new (std::nothrow) ss_mutex_impl;
  return *m ? 0 : -1;
}

int ss_mutex_destroy(ss_mutex* m) {
  if (!m) return 0;
  delete *m;
  *m = nullptr;
  return 0;
}

int ss_mutex_lock(ss_mutex* m) {
  if (m && *m) (*m)->m.lock();
  return 0;
}

int ss_mutex_unlock(ss_mutex* m) {
  if (m && *m) (*m)->m.unlock();
  return 0;
}

int ss_thread_create(ss_thread* thread, ss_thread_proc proc, void* arg) {
  if (!thread || !proc) return -1;
  *thread = nullptr;
  auto* t = new (std::nothrow) ss_thread_impl;
  if (!t) return -1;
  try {
    // The lambda captures the shared result and not t, so proc's return value still has a place to
    // go after a detach has deleted the handle.
    t->t = std::thread([result = t->result, proc, arg] { *result = proc(arg); });
  } catch (...) {
    delete t;
    return -1;
  }
  *thread = t;
  return 0;
}

int ss_thread_join(ss_thread* thread, int* result) {
  if (!thread || !*thread) return -1;
  ss_thread_impl* t = *thread;
  // Joining itself could never finish; the handle is left intact for another thread to join.
  if (t->t.get_id() == std::this_thread::get_id()) return -1;
  if (t->t.joinable()) t->t.join();
  if (result) *result = *t->result;
  delete t;
  *thread = nullptr;
  return 0;
}

int ss_thread_detach(ss_thread* thread) {
  if (!thread || !*thread) return -1;
  ss_thread_impl* t = *thread;
  // Must precede the delete: destroying a std::thread that is still joinable ends the process.
  if (t->t.joinable()) t->t.detach();
  delete t;
  *thread = nullptr;
  return 0;
}

int ss_list_append(ss_list_node** list, void* item) {
  if (!list) return -1;
  auto* node = static_cast<ss_list_node*>(std::calloc(1, sizeof(ss_list_node)));
  if (!node) return -1;
  node->item = item;
  if (!*list) {
    *list = node;
    return 0;
  }
  // Walks the whole list, so an append costs time in proportion to its length.
  ss_list_node* tail = *list;
  while (tail->next) tail = tail->next;
  tail->next = node;
  node->prev = tail;
  return 0;
}

void* ss_list_pop_front(ss_list_node** list) {
  if (!list || !*list) return nullptr;
  ss_list_node* first = *list;
  void* item = first->item;
  *list = first->next;
  if (*list) (*list)->prev = nullptr;
  std::free(first);
  return item;
}

ss_list_node* ss_list_remove(ss_list_node* node, ss_list_node* head) {
  if (!node) return head;
  if (node->prev) node->prev->next = node->next;
  if (node->next) node->next->prev = node->prev;
  // The caller must store the returned head, since removing the first node frees the one it held.
  if (node == head) head = node->next;
  std::free(node);
  return head;
}

void ss_list_free(ss_list_node* head) {
  while (head) {
    ss_list_node* next = head->next;
    std::free(head);
    head = next;
  }
}

}  // extern "C"
