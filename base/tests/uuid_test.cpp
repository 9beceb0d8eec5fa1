/*
 * Fixes the behaviour of UUID reading, writing, numeric conversion, generation and hashing. Most
 * tests start from one grouped text, parse it and compare the bytes, the number or the text
 * written back. For refused input the tests pin the kind of fault and the exact wording, so
 * rewording a message or changing the order of the parser's checks breaks them.
 */
#include "base/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace torvane::base {
namespace {

constexpr const char* grouped = "6d697272-6f72-4000-8000-00000000abcd";

TEST(Uuid, AcceptedFormsReadEqualAndWriteBackGrouped) {
  // The forms have 36, 32, 38 or 45 characters: grouped, plain digits, braced and URN. Letter case
  // is ignored in the digits and in the URN prefix, even when mixed within one text.
  const char* forms[] = {
      "6d697272-6f72-4000-8000-00000000abcd",
      "6D697272-6F72-4000-8000-00000000ABCD",
      "6d6972726f72400080000000" "0000abcd",
      "6D6972726F72400080000000" "0000ABCD",
      "{6d697272-6f72-4000-8000-00000000abcd}",
      "{6D697272-6f72-4000-8000-00000000AbCd}",
      "urn:uuid:6d697272-6f72-4000-8000-00000000abcd",
      "URN:UUID:6D697272-6F72-4000-8000-00000000ABCD",
      "Urn:Uuid:6d697272-6f72-4000-8000-00000000abcd",
  };
  for (const char* form : forms) {
    auto id = read_uuid(form);
    // This must be an ASSERT, because the next line dereferences id. The error is read only when
    // the assertion fails, as the streamed part is not evaluated otherwise.
    ASSERT_TRUE(id) << form << ": " << id.error().message;
    EXPECT_EQ(uuid_text(*id), grouped) << form;
  }
}

TEST(Uuid, BytesAreInTextOrder) {
  auto id = read_uuid(grouped);
  ASSERT_TRUE(id);
  // The first two digits are bytes[0] and no group is byte-swapped, unlike layouts that store the
  // first three groups in little-endian order.
  const std::array<std::uint8_t, 16> expected_bytes = {0x6d, 0x69, 0x72, 0x72, 0x6f, 0x72, 0x40, 0x00,
                                                       0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xab, 0xcd};
  EXPECT_EQ(id->bytes, expected_bytes);
}

TEST(Uuid, ValueIsMostSignificantByteFirst) {
  Uuid id;
  // Expecting exactly 36 also requires a default Uuid to have its other bytes at zero.
  id.bytes[15] = 36;
  EXPECT_TRUE(uuid_value(id) == 36);
  id.bytes[0] = 0x80;
  // bytes[0] fills bits 120 to 127 of the number, so 0x80 there sets the topmost bit.
  EXPECT_TRUE(uuid_value(id) == ((static_cast<unsigned __int128>(0x80) << 120) | 36));
  auto parsed = read_uuid(grouped);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(uuid_from_value(uuid_value(*parsed)), *parsed);
  // With all 128 bits set, a conversion that lost high bits would show up as a digit other than f.
  const unsigned __int128 all = ~static_cast<unsigned __int128>(0);
  EXPECT_EQ(uuid_text(uuid_from_value(all)), "ffffffff-ffff-ffff-ffff-ffffffffffff");
}

TEST(Uuid, RefusedTextsSayWhy) {
  struct Case {
    const char* text;
    UuidFault fault;
    const char* message;
  };
  // The length, counted in bytes, selects the form before the content is judged. A hyphen among 32
  // characters is therefore a bad character, while among 36 it can be a misplaced hyphen. A
  // character that is neither digit nor hyphen wins over a wrong group count: the space at 8
  // leaves only four groups but is reported itself. Offsets include the framing, so the last digit
  // of the URN form is at 9 + 35 = 44.
  const Case cases[] = {
      {"", UuidFault::WrongLength, "invalid length: found 0"},
      {"6d697272-6f72-4000-8000-00000000abc", UuidFault::WrongLength, "invalid length: found 35"},
      {"6d697272-6f72-4000-8000-00000000abcde", UuidFault::WrongLength, "invalid length: found 37"},
      {"6d6972726f724000800000000000abc", UuidFault::WrongLength, "invalid length: found 31"},
      // A hyphen moved by one place, either way; groups counted from 0.
      {"6d69727-26f72-4000-8000-00000000abcd", UuidFault::MisplacedHyphen,
       "invalid group length in group 0: expected 8, found 7"},
      {"6d697272-6f724-000-8000-00000000abcd", UuidFault::MisplacedHyphen,
       "invalid group length in group 1: expected 4, found 5"},
      {"6d697272-6f72-4000-80000-0000000abcd", UuidFault::MisplacedHyphen,
       "invalid group length in group 3: expected 4, found 5"},
      // Right length, wrong number of groups.
      {"6d697272-6f72-4000-800000000000abcd0", UuidFault::MisplacedHyphen, "invalid group count: expected 5, found 4"},
      {"6d697272-6f72-4000-8000-0000000-abcd", UuidFault::MisplacedHyphen, "invalid group count: expected 5, found 6"},
      {"{6d697272-6f72-4000-8000-00000000abc-}", UuidFault::MisplacedHyphen, "invalid group count: expected 5, found 6"},
      // Bad digits, with their byte offset in the whole text, counted from 0.
      {"6d697272-6f72-4000-8000-00000000abcg", UuidFault::BadCharacter, "invalid character: found `g` at 35"},
      {"6d6972726f72400080000000000-abcd", UuidFault::BadCharacter, "invalid character: found `-` at 27"},
      {"6d697272 6f72-4000-8000-00000000abcd", UuidFault::BadCharacter, "invalid character: found ` ` at 8"},
      {"{6d697272-6f72-4000-8000-0000x000abcd}", UuidFault::BadCharacter, "invalid character: found `x` at 29"},
      {"urn:uuid:6d697272-6f72-4000-8000-00000000abcZ", UuidFault::BadCharacter, "invalid character: found `Z` at 44"},
      {"6d697272-6f72-4000-8000-00000000ab\xc3\xa9", UuidFault::BadCharacter, "invalid character: found `\xc3\xa9` at 34"},
      {"6d697272-6f72-4000-8000-0000000ab\xc3\xa9", UuidFault::WrongLength, "invalid length: found 35"},
      // Framing of the braced and URN forms.
      {"[6d697272-6f72-4000-8000-00000000abcd]", UuidFault::MissingBrace, "invalid character: found `[` at 0"},
      {"{6d697272-6f72-4000-8000-00000000abcd0", UuidFault::MissingBrace, "invalid character: found `0` at 37"},
      {"urn:uid::6d697272-6f72-4000-8000-00000000abcd", UuidFault::BadPrefix, "invalid character: found `i` at 5"},
  };
  for (const auto& c : cases) {
    auto r = read_uuid(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().fault, c.fault) << c.text << ": " << r.error().message;
    // The reason stands without the prefix and the message is the prefix plus the reason, so both
    // fields have to change together.
    EXPECT_EQ(r.error().reason, c.message) << c.text;
    EXPECT_EQ(r.error().message, "UUID parsing failed: " + std::string(c.message));
  }
}

TEST(Uuid, NewV4HasVersionAndVariantAndDiffers) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = new_uuid_v4();
    ASSERT_TRUE(id) << id.error().message;
    const std::string text = uuid_text(*id);
    // The third group starts at 8 + 1 + 4 + 1 = 14, and its first digit is the version. The fourth
    // starts at 19, where the variant bits 10 leave only 8, 9, a or b.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    auto back = read_uuid(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *id);
    seen.insert(text);
  }
  // A version 4 id has 122 random bits, so a repeat among 100 points to a broken source of
  // randomness rather than to chance.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, HashSeesEveryByte) {
  // Ids that differ in one byte only, at any position, hash apart.
  std::set<std::size_t> hashes;
  for (std::size_t pos = 0; pos < 16; ++pos) {
    // v starts at 1 because 0 would give the same all-zero id at each of the 16 positions, and the
    // expected count of 16 * 63 = 1008 would not be reached.
    for (int v = 1; v < 64; ++v) {
      Uuid id;
      id.bytes[pos] = static_cast<std::uint8_t>(v);
      hashes.insert(std::hash<Uuid>{}(id));
    }
  }
  EXPECT_EQ(hashes.size(), 16u * 63u);
  Uuid a = uuid_from_value(12345);
  // Equal ids must hash equal, or lookups in unordered containers would miss them.
  EXPECT_EQ(std::hash<Uuid>{}(a), std::hash<Uuid>{}(uuid_from_value(12345)));
}

}  // namespace
}  // namespace torvane::base
