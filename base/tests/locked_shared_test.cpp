#include "base/locked_shared.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace torvane::base {
namespace {

struct Value {
  int n = 0;
};

// Readers take the value while a writer keeps replacing it and dropping the
// old one: each reader sees a whole value, never a freed one. Run under the
// thread sanitizer, this is where a hand-over without order shows.
TEST(LockedShared, ReadersSeeWholeValuesWhileAWriterReplacesThem) {
  LockedShared<Value> slot;
  slot.store(std::make_shared<Value>(Value{0}));
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::vector<int> last(4, 0);
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      while (!stop.load()) {
        std::shared_ptr<Value> v = slot.load();
        ASSERT_TRUE(v);
        // Values only grow: a reader never goes back to an older one.
        ASSERT_GE(v->n, last[r]);
        last[r] = v->n;
      }
    });
  }
  for (int i = 1; i <= 20000; ++i) slot.store(std::make_shared<Value>(Value{i}));
  stop.store(true);
  for (auto& t : readers) t.join();
  EXPECT_EQ(slot.load()->n, 20000);
}

TEST(LockedShared, CompareExchangeSwapsOnlyTheExpectedValue) {
  LockedShared<Value> slot;
  auto first = std::make_shared<Value>(Value{1});
  std::shared_ptr<Value> none;
  EXPECT_TRUE(slot.compare_exchange(none, first));
  std::shared_ptr<Value> expected;
  EXPECT_FALSE(slot.compare_exchange(expected, std::make_shared<Value>(Value{2})));
  EXPECT_EQ(expected, first) << "a failed exchange tells what is there";
  EXPECT_TRUE(slot.compare_exchange(expected, nullptr));
  EXPECT_EQ(slot.load(), nullptr);
}

}  // namespace
}  // namespace torvane::base
