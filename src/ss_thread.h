/* Threads, recursive mutexes and an untyped doubly linked list. */
#ifndef SS_THREAD_H
#define SS_THREAD_H

#ifdef __cplusplus
extern "C" {
#endif

/* A recursive mutex kept by its owner as a plain field. The thread that holds
 * it may lock it again and must unlock it as many times. */
typedef struct ss_mutex_impl* ss_mutex;

/* Creates an unowned mutex into *m. 0, or -1 when m is NULL. */
int ss_mutex_create(ss_mutex* m);
/* Frees the mutex and sets *m to NULL. Nobody may hold or wait on it. */
int ss_mutex_destroy(ss_mutex* m);
/* Waits without time-out until the calling thread owns *m. NULL does nothing. */
int ss_mutex_lock(ss_mutex* m);
/* Releases one ownership. NULL does nothing. */
int ss_mutex_unlock(ss_mutex* m);

typedef struct ss_thread_impl* ss_thread;
typedef int (*ss_thread_proc)(void* arg);

/* Starts a thread running proc(arg) at once and stores its handle. 0, or -1
 * when the thread cannot be started (*thread is then NULL). */
int ss_thread_create(ss_thread* thread, ss_thread_proc proc, void* arg);
/* Waits for the thread to end, stores its result when result is not NULL,
 * closes the handle and sets *thread to NULL. 0, or -1 for a NULL handle or a
 * join from the thread itself. */
int ss_thread_join(ss_thread* thread, int* result);
/* Lets the thread run on by itself: closes the handle without waiting and
 * sets *thread to NULL. 0, or -1 for a NULL handle. */
int ss_thread_detach(ss_thread* thread);

typedef struct ss_list_node {
  struct ss_list_node* next;
  struct ss_list_node* prev;
  void* item;
} ss_list_node;

/* Appends a node holding item at the tail. 0, or -1 when out of memory. */
int ss_list_append(ss_list_node** list, void* item);
/* Unlinks and frees the first node and returns its item; NULL when empty. */
void* ss_list_pop_front(ss_list_node** list);
/* Unlinks and frees node; returns the list's head afterwards. */
ss_list_node* ss_list_remove(ss_list_node* node, ss_list_node* head);
/* Frees every node; the items stay with their owner. */
void ss_list_free(ss_list_node* head);

#ifdef __cplusplus
}
#endif
#endif
