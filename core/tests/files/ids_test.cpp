#include "core/files/ids.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace torvane::core {
namespace {

// Hands out the given numbers in turn.
IdRandomSource numbers(std::vector<unsigned __int128> values) {
  auto next = std::make_shared<std::size_t>(0);
  return [values = std::move(values), next]() -> expected<unsigned __int128, base::Error> {
    return values.at((*next)++);
  };
}

TEST(SlugFromName, Cases) {
  struct Case {
    const char* name;
    const char* slug;
  };
  const Case cases[] = {
      {"Plasma Table #2", "plasma-table-2"},
      {"  --Mill--", "mill"},
      {"Caf\xc3\xa9 Router", "caf-router"},
      {"\xd0\x9f\xd0\xbb\xd0\xb0\xd0\xb7\xd0\xbc\xd0\xb0", ""},  // Cyrillic only
      {"!!!", ""},
      {"", ""},
      {"a__b  c", "a-b-c"},
      {"MiXeD09", "mixed09"},
  };
  for (const auto& c : cases) EXPECT_EQ(slug_from_name(c.name), c.slug) << c.name;
}

TEST(UniqueIds, SuffixDigitsLeastSignificantFirst) {
  auto a = unique_preset_id_from_slug("mild-steel", {}, numbers({36}));
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, "mild-steel-0100");
  auto b = unique_preset_id_from_slug("mild-steel", {}, numbers({35}));
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, "mild-steel-z000");
  // Only the lowest four base-36 digits of the 128-bit number count.
  const unsigned __int128 big = (static_cast<unsigned __int128>(1) << 127) + 37;
  auto c = unique_preset_id_from_slug("p", {}, numbers({big}));
  ASSERT_TRUE(c);
  unsigned __int128 n = big;
  std::string want = "p-";
  for (int i = 0; i < 4; ++i, n /= 36) want += "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
  EXPECT_EQ(*c, want);
}

TEST(UniqueIds, EmptySlugTakesDefaultBase) {
  const char* cyrillic = "\xd0\x9f\xd0\xbb\xd0\xb0\xd0\xb7\xd0\xbc\xd0\xb0";
  auto m = unique_machine_id_from_slug(cyrillic, nullptr, {}, numbers({0}));
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, "machine-0000");
  auto m2 = unique_machine_id_from_slug("Plasma Table #2", nullptr, {}, numbers({1}));
  ASSERT_TRUE(m2);
  EXPECT_EQ(*m2, "plasma-table-2-1000");
}

TEST(UniqueIds, LongBasesAreCutTo59BytesWithoutTrailingDash) {
  const std::string name(100, 'A');
  auto id = unique_machine_id_from_slug(name, nullptr, {}, numbers({0}));
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 64u);
  EXPECT_EQ(*id, std::string(59, 'a') + "-0000");

  // The 59th byte is a dash (index 58): it goes before the suffix.
  const std::string base = std::string(58, 'b') + "-cc";
  auto cut = unique_machine_id_for_save(base, nullptr, {}, numbers({0}));
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, std::string(58, 'b') + "-0000");
}

TEST(UniqueIds, TakenCandidatesAreDrawnAgain) {
  MachineProfile in_use;
  in_use.id = "router-0000";
  std::vector<MachineProfile> saved(1);
  saved[0].id = "router-1000";
  auto id = unique_machine_id_for_save("router", &in_use, saved, numbers({0, 1, 2}));
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "router-2000");

  // The base "grbl" with the drawn characters "mill" gives a library id.
  // m=22, i=18, l=21, least significant digit first.
  const unsigned __int128 mill = 22 + 18 * 36 + 21 * 36 * 36 + 21 * 36 * 36 * 36;
  auto lib = unique_machine_id_for_save("grbl", nullptr, {}, numbers({mill, 5}));
  ASSERT_TRUE(lib);
  EXPECT_EQ(*lib, "grbl-5000");
  // A preset list does not hold the library's ids.
  auto preset = unique_preset_id_from_slug("grbl", {}, numbers({mill}));
  ASSERT_TRUE(preset);
  EXPECT_EQ(*preset, "grbl-mill");
}

TEST(UniqueIds, PresetNeverGetsItsBareIdAndTakenPresetIdsAreSkipped) {
  std::vector<ProcessPreset> presets(2);
  presets[0].id = "mild-steel";
  presets[1].id = "mild-steel-0000";
  auto id = unique_preset_id_from_slug(slug_from_name("Mild steel"), presets, numbers({0, 7}));
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "mild-steel-7000");
  // With the real random source two ids from one name still differ from it.
  auto a = unique_preset_id_from_slug("mild-steel", {});
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->starts_with("mild-steel-"));
  EXPECT_EQ(a->size(), std::string("mild-steel-").size() + 4);
}

TEST(UniqueIds, DrawFailureIsReported) {
  IdRandomSource failing = []() -> expected<unsigned __int128, base::Error> {
    return unexpected(base::Error{"no random bytes"});
  };
  auto id = unique_preset_id_from_slug("x", {}, failing);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "no random bytes");
}

}  // namespace
}  // namespace torvane::core
