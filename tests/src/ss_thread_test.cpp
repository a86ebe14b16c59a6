#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ss_thread.h"
#include "support/wait.h"

namespace {

TEST(SsMutex, IsRecursiveAndHeldUntilFullyUnlocked) {
  ss_mutex m = nullptr;
  ASSERT_EQ(ss_mutex_create(&m), 0);
  ss_mutex_lock(&m);
  ss_mutex_lock(&m);

  struct Probe {
    ss_mutex* m;
    std::atomic<bool> got{false};
  } probe{&m};
  auto take = [](void* arg) -> int {
    auto* p = static_cast<Probe*>(arg);
    ss_mutex_lock(p->m);
    p->got = true;
    ss_mutex_unlock(p->m);
    return 7;
  };
  ss_thread t = nullptr;
  ASSERT_EQ(ss_thread_create(&t, take, &probe), 0);
  ss_mutex_unlock(&m);  // still held once
  // The other thread must stay blocked while one ownership remains; a short
  // real wait is the only way to observe "not yet".
  EXPECT_FALSE(rx::test::wait_until([&] { return probe.got.load(); }, std::chrono::milliseconds(100)));
  ss_mutex_unlock(&m);
  EXPECT_TRUE(rx::test::wait_until([&] { return probe.got.load(); }));
  int result = 0;
  EXPECT_EQ(ss_thread_join(&t, &result), 0);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(ss_mutex_destroy(&m), 0);
  EXPECT_EQ(m, nullptr);
}

TEST(SsMutex, NullHandlesDoNothing) {
  EXPECT_EQ(ss_mutex_lock(nullptr), 0);
  EXPECT_EQ(ss_mutex_unlock(nullptr), 0);
  ss_mutex none = nullptr;
  EXPECT_EQ(ss_mutex_lock(&none), 0);
  EXPECT_EQ(ss_mutex_create(nullptr), -1);
  ss_thread t = nullptr;
  EXPECT_EQ(ss_thread_join(&t, nullptr), -1);
  EXPECT_EQ(ss_thread_create(&t, nullptr, nullptr), -1);
}

TEST(SsThread, ManyThreadsCountUnderOneMutex) {
  struct Shared {
    ss_mutex m = nullptr;
    int count = 0;
  } s;
  ss_mutex_create(&s.m);
  auto work = [](void* arg) -> int {
    auto* sh = static_cast<Shared*>(arg);
    for (int i = 0; i < 1000; ++i) {
      ss_mutex_lock(&sh->m);
      ++sh->count;
      ss_mutex_unlock(&sh->m);
    }
    return 0;
  };
  std::vector<ss_thread> threads(8);
  for (auto& t : threads) ASSERT_EQ(ss_thread_create(&t, work, &s), 0);
  for (auto& t : threads) ss_thread_join(&t, nullptr);
  EXPECT_EQ(s.count, 8000);
  ss_mutex_destroy(&s.m);
}

// Builds a list of the given items, applies one operation, and checks the
// items in order and the prev links.
std::vector<int> items_of(ss_list_node* head) {
  std::vector<int> out;
  ss_list_node* prev = nullptr;
  for (ss_list_node* n = head; n; n = n->next) {
    EXPECT_EQ(n->prev, prev);
    out.push_back(*static_cast<int*>(n->item));
    prev = n;
  }
  return out;
}

TEST(SsList, EdgeCases) {
  static int v[] = {0, 1, 2, 3};
  enum Op { kPop, kRemoveFirst, kRemoveMiddle, kRemoveLast };
  struct Case {
    const char* name;
    int count;
    Op op;
    std::vector<int> expected;
    int popped;  // -1: NULL expected
  } cases[] = {
      {"pop from empty", 0, kPop, {}, -1},
      {"pop the only node", 1, kPop, {}, 0},
      {"pop from three", 3, kPop, {1, 2}, 0},
      {"remove the only node", 1, kRemoveFirst, {}, -2},
      {"remove the head", 3, kRemoveFirst, {1, 2}, -2},
      {"remove the middle", 3, kRemoveMiddle, {0, 2}, -2},
      {"remove the tail", 3, kRemoveLast, {0, 1}, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ss_list_node* list = nullptr;
    for (int i = 0; i < c.count; ++i) ASSERT_EQ(ss_list_append(&list, &v[i]), 0);
    if (c.op == kPop) {
      void* item = ss_list_pop_front(&list);
      if (c.popped < 0)
        EXPECT_EQ(item, nullptr);
      else
        EXPECT_EQ(item, &v[c.popped]);
    } else {
      ss_list_node* node = list;
      if (c.op == kRemoveMiddle) node = list->next;
      if (c.op == kRemoveLast)
        while (node->next) node = node->next;
      list = ss_list_remove(node, list);
    }
    EXPECT_EQ(items_of(list), c.expected);
    ss_list_free(list);
  }
}

}  // namespace
