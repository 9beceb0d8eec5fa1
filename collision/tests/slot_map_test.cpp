/*
 * Checks how keys made of a slot index and a version behave in SlotMap, and in the SecondaryMap
 * filled under the same keys. The tests insert, remove and insert again, then probe with keys from
 * before the removal, so the order of the calls decides which slot and version an assertion
 * expects. Copying, the reserved slot, the capacity limit and clearing are covered as well.
 */
#include "collision/slot_map.hpp"

#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

namespace torvane::collision {
namespace {

using Map = SlotMap<PlacedItemKey, std::string>;

// Were both names for one type, a map keyed by one would accept the other's keys.
static_assert(!std::is_same_v<HazardKey, PlacedItemKey>);
static_assert(sizeof(HazardKey) == sizeof(PlacedItemKey) && sizeof(HazardKey) == 8);

// Collects in iteration order, which follows the slots and not the order of insertion.
std::vector<std::string> values(const Map& m) {
  std::vector<std::string> out;
  for (auto e : m) out.push_back(e.value);
  return out;
}

TEST(SlotMap, VersionsAndStaleKeys) {
  Map m;
  auto a = m.insert("a").value();
  auto b = m.insert("b").value();
  EXPECT_EQ(a.index, 0u);
  EXPECT_EQ(a.version % 2, 1u);
  EXPECT_EQ(*m.at(b).value(), "b");
  EXPECT_EQ(m.remove(a), std::optional<std::string>("a"));
  EXPECT_FALSE(m.remove(a));
  auto c = m.insert("c").value();
  EXPECT_EQ(c.index, a.index);  // the freed slot is reused ...
  EXPECT_GT(c.version, a.version);
  // A live key's version is odd after reuse too, so from one occupant of a slot to the next it
  // rises by at least 2.
  EXPECT_EQ(c.version % 2, 1u);
  EXPECT_EQ(m.get(a), nullptr);  // ... and the old key never finds the new occupant
  EXPECT_FALSE(m.contains(a));
  EXPECT_EQ(*m.get(c), "c");
  EXPECT_EQ(m.size(), 2u);

  auto stale = m.at(a);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), (CollisionError{CollisionErrorKind::Invariant, "invalid SlotMap key used"}));
  // For the same stale key, at returns an error value while the inner function throws.
  EXPECT_THROW(inner::slot_at(m, a), InvariantError);
  EXPECT_FALSE(m.at(PlacedItemKey{1, 99}));
}

TEST(SlotMap, FreedSlotsReusedMostRecentFirst) {
  Map m;
  std::vector<PlacedItemKey> keys;
  for (int i = 0; i < 5; ++i) keys.push_back(m.insert(std::to_string(i)).value());
  m.remove(keys[1]);
  m.remove(keys[3]);
  m.remove(keys[0]);
  // Slots 1, 3 and 0 were freed in that order, so they come back as 0, 3, 1; with none left, the
  // fourth insert opens slot 5.
  EXPECT_EQ(m.insert("x").value().index, 0u);
  EXPECT_EQ(m.insert("y").value().index, 3u);
  EXPECT_EQ(m.insert("z").value().index, 1u);
  EXPECT_EQ(m.insert("w").value().index, 5u);
  EXPECT_EQ(values(m), (std::vector<std::string>{"x", "z", "2", "y", "4", "w"}));  // slot order
}

TEST(SlotMap, CopyRestoresKeysAndFreeList) {
  Map m;
  auto a = m.insert("a").value();
  auto b = m.insert("b").value();
  auto c = m.insert("c").value();
  m.remove(a);
  m.remove(c);
  Map saved = m;
  // Diverge, then restore the saved copy.
  auto d = m.insert("d").value();
  m.remove(b);
  m = saved;
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(*m.get(b), "b");
  EXPECT_FALSE(m.contains(d));
  // The free list comes back too: c's slot first, then a's, with the same
  // versions as in the saved map.
  Map again = saved;
  auto k1 = m.insert("1").value();
  auto k2 = m.insert("2").value();
  // d was issued after the copy was taken. The restored free list and versions lead the next
  // insert to the same slot and version, so d, unknown right after the restore, is now a valid key
  // for "1".
  EXPECT_EQ(k1, d);
  EXPECT_EQ(k1.index, c.index);
  EXPECT_EQ(k2.index, a.index);
  EXPECT_EQ(again.insert("1").value(), k1);
}

TEST(SlotMap, SlotZeroReservedAndFull) {
  SlotMap<HazardKey, int> store(SlotZero::Reserved);
  auto k = store.insert(7).value();
  EXPECT_EQ(k.index, 1u);
  store.remove(k);
  EXPECT_EQ(store.insert(8).value().index, 1u);
  for (int i = 0; i < 10; ++i) EXPECT_NE(store.insert(i).value().index, 0u);
  EXPECT_EQ(store.get(HazardKey{0, 0}), nullptr);
  EXPECT_EQ(store.get(HazardKey{1, 0}), nullptr);

  // The limit of 3 counts the reserved slot 0, so two values fit and the third insert fails.
  SlotMap<HazardKey, int> small(SlotZero::Reserved, 3);
  ASSERT_TRUE(small.insert(1));
  ASSERT_TRUE(small.insert(2));
  EXPECT_EQ(small.insert(3).error(), (CollisionError{CollisionErrorKind::Invariant, "SlotMap is full"}));
}

TEST(SlotMap, ClearFreesEverySlot) {
  Map m;
  auto a = m.insert("a").value();
  m.insert("b").value();
  m.clear();
  EXPECT_TRUE(m.empty());
  EXPECT_FALSE(m.contains(a));
  EXPECT_EQ(m.insert("c").value().index, 1u);  // the last freed first
}

TEST(SecondaryMap, FollowsPrimaryKeys) {
  SlotMap<HazardKey, int> store(SlotZero::Reserved);
  auto a = store.insert(1).value();
  auto b = store.insert(2).value();
  SecondaryMap<HazardKey, std::string> side;
  EXPECT_FALSE(side.insert(a, "a"));
  EXPECT_EQ(side.insert(a, "a2"), std::optional<std::string>("a"));
  side.insert(b, "b");
  EXPECT_EQ(side.size(), 2u);
  EXPECT_FALSE(side.insert(HazardKey{1, 0}, "zero"));  // index 0 stays vacant
  EXPECT_FALSE(side.contains(HazardKey{1, 0}));

  // The side map is not told of this removal. Its entry for a is displaced only when a newer key
  // for the same slot is inserted, which is why the size stays 2 below.
  store.remove(a);
  auto a2 = store.insert(3).value();
  ASSERT_EQ(a2.index, a.index);
  EXPECT_FALSE(side.contains(a2));  // the new occupant's version is not there yet
  side.insert(a2, "new");
  EXPECT_FALSE(side.contains(a));
  EXPECT_FALSE(side.insert(a, "old"));  // an older key does not replace a newer one
  EXPECT_EQ(*side.get(a2), "new");
  EXPECT_EQ(side.size(), 2u);

  std::vector<std::uint32_t> order;
  for (auto e : side) order.push_back(e.key.index);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{a2.index, b.index}));
  EXPECT_EQ(side.remove(b), std::optional<std::string>("b"));
  side.clear();
  EXPECT_TRUE(side.empty());
}

}  // namespace
}  // namespace torvane::collision
