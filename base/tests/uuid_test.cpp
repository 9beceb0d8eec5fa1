#include "base/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace torvane::base {
namespace {

constexpr const char* grouped = "6d697272-6f72-4000-8000-00000000abcd";

TEST(Uuid, AcceptedFormsReadEqualAndWriteBackGrouped) {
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
    ASSERT_TRUE(id) << form << ": " << id.error().message;
    EXPECT_EQ(uuid_text(*id), grouped) << form;
  }
}

TEST(Uuid, BytesAreInTextOrder) {
  auto id = read_uuid(grouped);
  ASSERT_TRUE(id);
  const std::array<std::uint8_t, 16> expected_bytes = {0x6d, 0x69, 0x72, 0x72, 0x6f, 0x72, 0x40, 0x00,
                                                       0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xab, 0xcd};
  EXPECT_EQ(id->bytes, expected_bytes);
}

TEST(Uuid, ValueIsMostSignificantByteFirst) {
  Uuid id;
  id.bytes[15] = 36;
  EXPECT_TRUE(uuid_value(id) == 36);
  id.bytes[0] = 0x80;
  EXPECT_TRUE(uuid_value(id) == ((static_cast<unsigned __int128>(0x80) << 120) | 36));
  auto parsed = read_uuid(grouped);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(uuid_from_value(uuid_value(*parsed)), *parsed);
  const unsigned __int128 all = ~static_cast<unsigned __int128>(0);
  EXPECT_EQ(uuid_text(uuid_from_value(all)), "ffffffff-ffff-ffff-ffff-ffffffffffff");
}

TEST(Uuid, RefusedTextsSayWhy) {
  struct Case {
    const char* text;
    UuidFault fault;
    const char* message;
  };
  const Case cases[] = {
      {"", UuidFault::WrongLength, "wrong length 0"},
      {"6d697272-6f72-4000-8000-00000000abc", UuidFault::WrongLength, "wrong length 35"},
      {"6d697272-6f72-4000-8000-00000000abcde", UuidFault::WrongLength, "wrong length 37"},
      {"6d6972726f724000800000000000abc", UuidFault::WrongLength, "wrong length 31"},
      // A hyphen moved by one place, either way.
      {"6d69727-26f72-4000-8000-00000000abcd", UuidFault::MisplacedHyphen, "group 1 has 7 digits, expected 8"},
      {"6d697272-6f724-000-8000-00000000abcd", UuidFault::MisplacedHyphen, "group 2 has 5 digits, expected 4"},
      {"6d697272-6f72-4000-80000-0000000abcd", UuidFault::MisplacedHyphen, "group 4 has 5 digits, expected 4"},
      // Right length, wrong number of groups.
      {"6d697272-6f72-4000-800000000000abcd0", UuidFault::MisplacedHyphen, "group 4 has 17 digits"},
      {"6d697272-6f72-4000-8000-0000000-abcd", UuidFault::MisplacedHyphen, "group 5 has 7 digits"},
      {"{6d697272-6f72-4000-8000-00000000abc-}", UuidFault::MisplacedHyphen, "group 5 has 11 digits"},
      // Bad digits, with their 1-based position in the whole text.
      {"6d697272-6f72-4000-8000-00000000abcg", UuidFault::BadCharacter, "'g' at position 36"},
      {"6d6972726f72400080000000000-abcd", UuidFault::BadCharacter, "'-' at position 28"},
      {"6d697272 6f72-4000-8000-00000000abcd", UuidFault::BadCharacter, "' ' at position 9"},
      {"{6d697272-6f72-4000-8000-0000x000abcd}", UuidFault::BadCharacter, "'x' at position 30"},
      {"urn:uuid:6d697272-6f72-4000-8000-00000000abcZ", UuidFault::BadCharacter, "'Z' at position 45"},
      {"6d697272-6f72-4000-8000-00000000ab\xc3\xa9", UuidFault::BadCharacter, "byte 0xc3 at position 35"},
      {"6d697272-6f72-4000-8000-0000000ab\xc3\xa9", UuidFault::WrongLength, "wrong length 35"},
      // Framing of the braced and URN forms.
      {"[6d697272-6f72-4000-8000-00000000abcd]", UuidFault::MissingBrace, "'{' and '}'"},
      {"{6d697272-6f72-4000-8000-00000000abcd0", UuidFault::MissingBrace, "'{' and '}'"},
      {"urn:uid::6d697272-6f72-4000-8000-00000000abcd", UuidFault::BadPrefix, "urn:uuid:"},
  };
  for (const auto& c : cases) {
    auto r = read_uuid(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().fault, c.fault) << c.text << ": " << r.error().message;
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << c.text << ": " << r.error().message;
    EXPECT_EQ(r.error().message.rfind("UUID can't be parsed: ", 0), 0u) << r.error().message;
  }
}

TEST(Uuid, NewV4HasVersionAndVariantAndDiffers) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = new_uuid_v4();
    ASSERT_TRUE(id) << id.error().message;
    const std::string text = uuid_text(*id);
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    auto back = read_uuid(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *id);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace torvane::base
