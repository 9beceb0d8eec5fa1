// The strict text reader on plain documents: syntax faults with their
// positions, escapes, numbers, the depth limit, duplicate keys on both
// parsing modes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json/json.hpp"

namespace {
namespace json = torvane::base::json;

// A text that is wrongly accepted comes back as "accepted: " plus its compact rewrite, so a
// failing comparison shows what the reader made of it. The accepted cases further down compare
// against the same prefix.
std::string error_of(std::string_view text) {
  auto r = json::rewrite_text(text, json::Style::compact);
  return r ? std::string("accepted: ") + *r : r.error().message;
}

TEST(JsonRead, SyntaxFaultsNameTheFaultAndItsPosition) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // The cases holding a NUL byte pass their length explicitly, because a string_view made from a
  // bare literal ends at the first NUL and the rest would go untested.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"   ", "EOF while parsing a value at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"[1][2]", "trailing characters at line 1 column 4"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},  // a BOM is no whitespace
      {"[\n  1,\n  ]", "trailing comma at line 3 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"-", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 1"},
      {"[-1e400]", "number out of range at line 1 column 2"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 2"},
      {"\"\\ud800\\u0041\"", "invalid unicode code point at line 1 column 2"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 2"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid UTF-8 in string at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid UTF-8 in string at line 1 column 2"},  // an encoded surrogate
      {"\"\xc0\xaf\"", "invalid UTF-8 in string at line 1 column 2"},      // an overlong form
      {"{\"a\":1,\"a\":2}", "duplicate key `a` at line 1 column 8"},
      // The text ends at its last byte: a NUL byte is refused where it stands.
      {std::string_view("{\"a\":1}\0junk", 12), "trailing characters at line 1 column 8"},
      {std::string_view("[1]\n\0", 5), "trailing characters at line 2 column 1"},
      {std::string_view("\0", 1), "expected value at line 1 column 1"},
      {std::string_view("[1,\0]", 5), "expected value at line 1 column 4"},
      {std::string_view("[\0]", 3), "expected value at line 1 column 2"},
      {std::string_view("{\"a\":\0}", 7), "expected value at line 1 column 6"},
      {std::string_view("[1\0]", 4), "expected `,` or `]` at line 1 column 3"},
      {std::string_view("1.\0", 3), "invalid number at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// An integer keeps its digits while it fits 64 bits; 18446744073709551616 is one past the unsigned
// maximum and turns into a double. A fraction or exponent makes a double as well, so 1E2 is
// written 100.0. A value too small for a double becomes 0.0, though 1e400 is refused as out of
// range. Object keys keep the order of the text.
TEST(JsonRead, AcceptedValuesAreWrittenInTheLayersForms) {
  struct Case {
    std::string_view text;
    std::string_view compact;
  };
  const Case cases[] = {
      {" [ 1 , -2 , 3.5 , 1E2 , -0 , 0.1e1 ] ", "[1,-2,3.5,100.0,-0.0,1.0]"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1e-400", "0.0"},
      {"\"\\ud83d\\ude00 \\u00e9 \\/ \\\" \\\\ \\b\\f\\n\\r\\t \\u0000\"",
       "\"\xF0\x9F\x98\x80 \xC3\xA9 / \\\" \\\\ \\b\\f\\n\\r\\t \\u0000\""},
      {"{\"b\":[],\"a\":{},\"c\":[true,false,null]}", "{\"b\":[],\"a\":{},\"c\":[true,false,null]}"},
      {"\t\r\n\"x\"\n", "\"x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), "accepted: " + std::string(c.compact)) << c.text;
}

// Two brackets per level: nested(3) is "[[[]]]", with the innermost list empty.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonRead, DepthLimitIs127Levels) {
  EXPECT_TRUE(json::rewrite_text(nested(127), json::Style::compact));
  EXPECT_TRUE(json::parse_text(nested(127)));
  // One bracket per level puts the 128th at column 128, so the limit is reported at the bracket
  // that crosses it.
  EXPECT_EQ(error_of(nested(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(json::parse_text(nested(128)).error().message,
            "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Each level adds the five bytes {"a": so the 128th brace stands at 127 * 5 + 1 = 636. The
  // objects are left unclosed, which shows that the limit is reported before the end of the text
  // is reached.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 636");
}

// The position is the same as for 128 levels, so the million brackets behind it change nothing.
// The last read goes through two typed vector levels before it reaches the generic value, and must
// still be refused.
TEST(JsonRead, MillionLevelsAreRefusedWithoutRecursion) {
  const std::string deep = nested(1'000'000);
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 128");
  EXPECT_FALSE(json::parse_text(deep));
  EXPECT_FALSE(json::read_text<nlohmann::json>(deep));
  EXPECT_FALSE(json::read_text<std::vector<std::vector<nlohmann::json>>>(deep));
}

TEST(JsonRead, DeepParsedValuesAreRefusedToo) {
  nlohmann::json v = nlohmann::json::array();
  // The start value is already one array, so 200 rounds give 201 levels. No text is involved,
  // hence a message without a position.
  for (int i = 0; i < 200; ++i) v = nlohmann::json::array({v});
  EXPECT_EQ(json::read_value<nlohmann::json>(v).error().message, "recursion limit exceeded");
}

TEST(JsonRead, DuplicateKeysLastWinsOrRefused) {
  auto last = json::parse_text("{\"a\":1,\"b\":2,\"a\":3}");
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["a"], 3);
  // Three members leave two keys, since the repeated one replaces its value instead of adding an
  // entry.
  EXPECT_EQ(last->size(), 2u);
  EXPECT_EQ(json::parse_text("{\"a\":1,\n\"a\":3}", json::Duplicates::refuse).error().message,
            "duplicate key `a` at line 2 column 1");
}

TEST(JsonRead, RepeatedKeysAreRecordedWithThePointerOfTheirObject) {
  std::vector<json::RepeatedKey> repeated;
  auto v = json::parse_text(R"({"a":[{"k~":1,"k~":2}],"a":{"x":{"y":0,"y":1}},"a":3})", json::Duplicates::last_wins,
                            &repeated);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 3);
  // Entries come in the order the repeats are met, so the second "a" is listed before the "y"
  // inside its value. Three "a" keys give two entries. Repeats inside values that a later "a"
  // replaces stay recorded. The key is given as written: k~ is not escaped the way a pointer
  // segment would be.
  EXPECT_EQ(repeated, (std::vector<json::RepeatedKey>{{"/a/0", "k~"}, {"", "a"}, {"/a/x", "y"}, {"", "a"}}));
}

// The spelling decides the kind, not the value: 7 and 7.0 are equal but stored differently. A
// minus zero has to be a double, since an integer has no sign for zero.
TEST(JsonRead, ParsedNumbersKeepTheirLexemeKind) {
  auto v = json::parse_text("[7, 7.0, 7e0, -7, -0]");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)[0].is_number_unsigned());
  EXPECT_TRUE((*v)[1].is_number_float());
  EXPECT_TRUE((*v)[2].is_number_float());
  EXPECT_TRUE((*v)[3].is_number_integer());
  EXPECT_TRUE((*v)[4].is_number_float());
  // Comparing with 0.0 would not do here, because -0.0 and 0.0 compare equal.
  EXPECT_TRUE(std::signbit((*v)[4].get<double>()));
}

}  // namespace
