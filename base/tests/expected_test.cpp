// The same cases against std::expected and our own class, so the fuzz build
// (clang 14, own class) behaves as the normal build does.
#include <gtest/gtest.h>

#include <string>

#include "base/expected.hpp"

namespace {

// Packs a pair of class templates into one ordinary type, because a typed test suite is
// parameterized by types, not templates.
template <template <class, class> class Ex, template <class> class Unex>
struct Impl {
  template <class T, class E>
  using expected = Ex<T, E>;
  template <class E>
  using unexpected = Unex<E>;
};

using Own = Impl<torvane::own::expected, torvane::own::unexpected>;
#if defined(TORVANE_STD_EXPECTED_MONADIC)
using Std = Impl<std::expected, std::unexpected>;
using Impls = ::testing::Types<Own, Std>;
#else
using Impls = ::testing::Types<Own>;
#endif

template <class I>
class ExpectedTest : public ::testing::Test {};
TYPED_TEST_SUITE(ExpectedTest, Impls);

TYPED_TEST(ExpectedTest, ValueAndErrorPaths) {
  using E = typename TypeParam::template expected<int, std::string>;
  using U = typename TypeParam::template unexpected<std::string>;
  E ok = 4;
  E bad = U("no");
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(static_cast<bool>(ok));
  EXPECT_EQ(*ok, 4);
  EXPECT_EQ(ok.value(), 4);
  EXPECT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "no");
  EXPECT_EQ(bad.value_or(7), 7);
  EXPECT_EQ(ok.value_or(7), 4);

  // and_then takes a callable that itself returns an expected, while transform below wraps a plain
  // result, so its value type may change, here from int to std::string.
  auto twice = [](int v) { return E(v * 2); };
  EXPECT_EQ(*ok.and_then(twice), 8);
  EXPECT_EQ(bad.and_then(twice).error(), "no");
  auto as_text = ok.transform([](int v) { return std::to_string(v); });
  EXPECT_EQ(*as_text, "4");
  EXPECT_EQ(bad.transform([](int v) { return v + 1; }).error(), "no");
  // or_else runs its callable on an error: "no" has two characters, so the recovered value is 2.
  auto recovered = bad.or_else([](const std::string& e) { return E(static_cast<int>(e.size())); });
  EXPECT_EQ(*recovered, 2);
}

TYPED_TEST(ExpectedTest, VoidAndArrow) {
  using V = typename TypeParam::template expected<void, int>;
  using U = typename TypeParam::template unexpected<int>;
  V fine;
  V failed = U(3);
  EXPECT_TRUE(fine.has_value());
  EXPECT_EQ(failed.error(), 3);
  // Counts runs across both chains: the one on fine adds 1, the one on failed must pass its error
  // 3 on without running its callable, so the total stays 1.
  int calls = 0;
  auto r = fine.and_then([&] {
    ++calls;
    return V();
  });
  EXPECT_TRUE(r.has_value());
  EXPECT_TRUE(failed.and_then([&] {
                ++calls;
                return V();
              }).error() == 3);
  EXPECT_EQ(calls, 1);

  using S = typename TypeParam::template expected<std::string, int>;
  // A string value gives operator-> a member to reach; an int has none.
  S s = std::string("abc");
  EXPECT_EQ(s->size(), 3u);
}

#if defined(TORVANE_HAVE_STD_EXPECTED)
// The plain members agree with the standard library's class even where it
// lacks the monadic ones.
TEST(ExpectedStd, PlainMembersAgree) {
  // Both objects hold an error, so each value_or has to fall back to its argument, 1; the value
  // state is not compared here.
  std::expected<int, std::string> s = std::unexpected(std::string("e"));
  torvane::own::expected<int, std::string> o = torvane::own::unexpected(std::string("e"));
  EXPECT_EQ(s.has_value(), o.has_value());
  EXPECT_EQ(s.error(), o.error());
  EXPECT_EQ(s.value_or(1), o.value_or(1));
}
#endif

}  // namespace
