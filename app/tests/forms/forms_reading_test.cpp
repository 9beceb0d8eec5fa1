// Reading a call's arguments: the parsed tree of the call's text, the kinds
// and records on the channel (one table of cases), and the framing of each
// argument's failure with its key and command.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/forms/answer.hpp"
#include "app/forms/call_args.hpp"
#include "app/forms/kinds.hpp"
#include "app/forms/layout_forms.hpp"
#include "app/forms/part_forms.hpp"
#include "app/forms/web_page.hpp"
#include "app/services/log.hpp"
#include "app/tests/forms_test_records.hpp"
#include "app/tests/log_fixture.hpp"
#include "base/json/plain.hpp"
#include "base/uuid.hpp"
#include "core/preset/process.hpp"

namespace torvane::app::forms {
namespace {

using nlohmann::json;

// Uses EXPECT because ASSERT returns without a value and can't be used in a function that returns
// one. After a failed parse the caller goes on with empty arguments, and the text is already
// reported.
CallArgs args_of(std::string_view text) {
  auto args = parse_call_arguments(text);
  EXPECT_TRUE(args) << text;
  return args ? std::move(*args) : CallArgs{};
}

// A repeated key isn't a parse failure: the last value wins in the tree, and each repeat is noted
// beside it as the JSON pointer of the enclosing object plus the key.
TEST(FormsCallArgs, TheTreeKeepsKeysInByteOrderAndTheLastOfARepeatedKey) {
  // In UTF-8 the letter é starts with the byte 0xC3, which is above z at 0x7A, so it comes last; a
  // dictionary order would put it between b and z.
  const CallArgs sorted = args_of(R"({"b":1,"a":"x","z":0,"é":2})");
  std::vector<std::string> keys;
  for (const auto& [key, value] : sorted.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "z", "é"}));
  EXPECT_TRUE(sorted.repeated.empty());

  const CallArgs twice = args_of(R"({"a":1,"req":{"preset":{"x":1,"x":2},"preset":3},"a":2})");
  EXPECT_EQ(twice.value["a"], 2);
  EXPECT_EQ(twice.value["req"]["preset"], 3);
  // Repeats are listed in the order the parser meets them, inner objects before outer ones. The
  // repeated x stays on record although the object holding it was then replaced by 3. The empty
  // pointer is the root.
  EXPECT_EQ(twice.repeated, (std::vector<RepeatedKey>{{"/req/preset", "x"}, {"/req", "preset"}, {"", "a"}}));
  // Takes in the argument's own object and everything under it, but not the repeat of "a" at the
  // root.
  EXPECT_EQ(repeated_keys_below(twice, "req"), (std::vector<RepeatedKey>{{"/req/preset", "x"}, {"/req", "preset"}}));
  // The key is matched as a whole pointer segment: "re" begins "req" but names another argument.
  // Likewise "a" is itself repeated, yet nothing below it is.
  EXPECT_TRUE(repeated_keys_below(twice, "re").empty());
  EXPECT_TRUE(repeated_keys_below(twice, "a").empty());

  // List elements appear in the pointer by index, counted from zero, so the second element is
  // /l/1. A slash within a key is escaped as ~1, and the lookup below takes the plain, unescaped
  // key.
  const CallArgs nested = args_of(R"({"l":[{"k":1},{"k":1,"k":2}],"a/b":{"c":0,"c":1}})");
  EXPECT_EQ(nested.repeated, (std::vector<RepeatedKey>{{"/l/1", "k"}, {"/a~1b", "c"}}));
  EXPECT_EQ(repeated_keys_below(nested, "a/b").size(), 1u);
}

// The kind follows the spelling, not the value: 3 is an integer, while 3.0 and 3e0 are floating
// point. This lets a reader of whole numbers tell them apart.
TEST(FormsCallArgs, NumbersKeepTheKindOfTheirText) {
  // "max" is 2^64 - 1, the largest value an unsigned 64-bit integer holds. "big" is one more, so
  // it becomes a double, which represents 2^64 exactly.
  const CallArgs args = args_of(R"({"u":3,"n":-3,"f":3.0,"e":3e0,"big":18446744073709551616,"max":18446744073709551615})");
  EXPECT_TRUE(args.value["u"].is_number_unsigned());
  EXPECT_TRUE(args.value["n"].is_number_integer() && !args.value["n"].is_number_unsigned());
  EXPECT_TRUE(args.value["f"].is_number_float());
  EXPECT_TRUE(args.value["e"].is_number_float());
  EXPECT_TRUE(args.value["big"].is_number_float());
  EXPECT_EQ(args.value["big"].get<double>(), 18446744073709551616.0);
  EXPECT_TRUE(args.value["max"].is_number_unsigned());
}

TEST(FormsCallArgs, TextThatIsNotJsonIsRefusedWithTheParsersReason) {
  struct Case {
    std::string_view text, message;
  };
  // Columns count from 1 and point at the place of the failure: in the second case the comma is
  // the seventh character and the brace that makes it a trailing one is the eighth.
  const Case cases[] = {
      {R"({"x":"\ud800"})",
       "command arguments are not valid JSON: lone leading surrogate in hex escape at line 1 column 7"},
      {R"({"x":1,})", "command arguments are not valid JSON: trailing comma at line 1 column 8"},
      {"", "command arguments are not valid JSON: EOF while parsing a value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    auto args = parse_call_arguments(c.text);
    ASSERT_FALSE(args) << c.text;
    EXPECT_EQ(args.error(), c.message);
  }
  // A proper surrogate pair, in contrast to the lone one above, joins into the single code point
  // U+1F600 and is stored as its four UTF-8 bytes.
  EXPECT_EQ(args_of(R"({"x":"\ud83d\ude00"})").value["x"], "\xF0\x9F\x98\x80");
}

// One reader per form of the case table; each answers the value it read.
using Reader = std::function<expected<std::string, std::string>(const json&)>;

// Reads the bare value, with no key or command around it, so the messages in this table are those
// of read_form without the frame.
template <class T>
Reader reader() {
  return [](const json& value) -> expected<std::string, std::string> {
    auto read = read_form<T>(value);
    if (!read) return unexpected(read.error().message);
    // The secret is shown through its text member. Because the branch is chosen by if constexpr,
    // write_answer isn't instantiated for SecretText itself.
    if constexpr (std::is_same_v<T, SecretText>)
      return write_answer(read->text);
    else
      return write_answer(*read);
  };
}

// Each case names a form and a value and carries either "message" or "answer". Both are compared
// in full, so the table fixes the exact wording of a failure and the exact text a value is written
// back as.
TEST(FormsKinds, EveryCaseOfTheTableReadsOrFailsWithItsExactMessage) {
  const std::map<std::string, Reader> readers = {
      {"u8", reader<std::uint8_t>()},
      {"u16", reader<std::uint16_t>()},
      {"u32", reader<std::uint32_t>()},
      {"u64", reader<std::uint64_t>()},
      {"usize", reader<Usize>()},
      {"i64", reader<std::int64_t>()},
      {"f64", reader<double>()},
      {"text", reader<std::string>()},
      {"path", reader<std::filesystem::path>()},
      {"boolean", reader<bool>()},
      {"uuid", reader<base::Uuid>()},
      {"list of u32", reader<std::vector<std::uint32_t>>()},
      {"Sheets", reader<sample::Sheets>()},
      {"WebPage", reader<WebPage>()},
      {"Single", reader<sample::Single>()},
      {"Pair", reader<sample::Pair>()},
      {"Trio", reader<sample::Trio>()},
      {"Loose", reader<sample::Loose>()},
      {"Gapped", reader<sample::Gapped>()},
      {"Shape", reader<sample::Shape>()},
      {"secret text", reader<SecretText>()},
      {"WorkUnits", reader<core::WorkUnits>()},
      {"Bevel", reader<geometry::Bevel>()},
      {"EdgeBevel", reader<geometry::EdgeBevel>()},
      {"MillShape", reader<MillShape>()},
      {"PartEdit", reader<PartEdit>()},
      {"ArrangeOptions", reader<ArrangeOptions>()},
      {"LayoutDto", reader<LayoutDto>()},
      {"Instance", reader<geometry::Instance>()},
      {"Placement", reader<geometry::Placement>()},
      {"Sheet", reader<geometry::Sheet>()},
      {"StartPoint", reader<core::StartPoint>()},
  };
  const auto table = base::json::parse_text(testing::file_text(TORVANE_TEST_DATA "/forms/reading_cases.json"));
  ASSERT_TRUE(table) << table.error().message;
  // An empty table would make the loop pass without checking anything.
  ASSERT_FALSE(table->empty());
  for (const json& c : *table) {
    const std::string form = c.at("form");
    // Names the form and its input in every failure, since all the cases share the same few
    // assertions.
    const std::string shown = form + " given " + c.at("value").dump();
    ASSERT_TRUE(readers.contains(form)) << form;
    const auto got = readers.at(form)(c.at("value"));
    if (c.contains("message")) {
      ASSERT_FALSE(got) << shown << " read " << *got;
      EXPECT_EQ(got.error(), c.at("message").get<std::string>()) << shown;
    } else {
      ASSERT_TRUE(got) << shown << ": " << got.error();
      EXPECT_EQ(*got, c.at("answer").get<std::string>()) << shown;
    }
  }
}

// Hyphenated, bare, braced and URN spellings, all in upper case here, must give the id of the
// usual lower-case text. Case matters neither in the digits nor in the URN prefix.
TEST(FormsKinds, TheFourUuidTextsReadAsOneId) {
  const std::string forms[] = {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0F8FAD5BD9CB469FA16570867728950E",
                               "{0F8FAD5B-D9CB-469F-A165-70867728950E}",
                               "URN:UUID:0F8FAD5B-D9CB-469F-A165-70867728950E"};
  const auto want = base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  ASSERT_TRUE(want);
  for (const std::string& text : forms) {
    auto id = read_form<base::Uuid>(json(text));
    ASSERT_TRUE(id) << text;
    EXPECT_EQ(*id, *want) << text;
  }
}

TEST(FormsArguments, AMissingRequiredKeyIsFramedWithTheKeyAndTheCommand) {
  // The key is misspelt on purpose: an unknown key isn't reported, only the absence of the one
  // asked for.
  const CallArgs args = args_of(R"({"layuot":{}})");
  auto layout = read_command_argument<sample::Pair>(args, "check_layout", "layout");
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error(),
            "invalid args `layout` for command `check_layout`: command check_layout missing required key layout");
  // Here the key exists but its value is incomplete, so the same frame is followed by read_form's
  // own message instead of the one for a missing key.
  auto bad = read_command_argument<sample::Pair>(args_of(R"({"layout":{"a":1}})"), "check_layout", "layout");
  EXPECT_EQ(bad.error(), "invalid args `layout` for command `check_layout`: missing field `b`");
}

// Imitates a whole command by reading its arguments one after another, which shows both how an
// optional one behaves and which failure is reported when several are wrong.
TEST(FormsArguments, OptionalArgumentsReadAbsentForAMissingKeyOrNull) {
  // resolve_import reads pending_id, units (optional), accept, in that order;
  // the first failure ends the call.
  auto resolve = [](std::string_view text) -> expected<std::string, std::string> {
    const CallArgs args = args_of(text);
    auto id = read_command_argument<base::Uuid>(args, "resolve_import", "pending_id");
    if (!id) return unexpected(id.error());
    auto units = read_optional_command_argument<core::WorkUnits>(args, "resolve_import", "units");
    if (!units) return unexpected(units.error());
    auto accept = read_command_argument<bool>(args, "resolve_import", "accept");
    if (!accept) return unexpected(accept.error());
    // The first star takes the optional out of the result, the second takes the unit out of the
    // optional, so *units has to be tested before **units is used.
    return std::string(*units ? (**units == core::WorkUnits::in ? "in" : "mm") : "none") +
           (*accept ? " accepted" : " refused");
  };
  const std::string id = R"("pending_id":"0f8fad5b-d9cb-469f-a165-70867728950e")";
  EXPECT_EQ(resolve("{" + id + R"(,"accept":true})").value(), "none accepted");
  EXPECT_EQ(resolve("{" + id + R"(,"units":null,"accept":false})").value(), "none refused");
  // A variant without data may be written as a string or as an object holding its name with null;
  // both read as mm. Names are case-sensitive, so MM below is refused.
  EXPECT_EQ(resolve("{" + id + R"(,"units":{"mm":null},"accept":true})").value(), "mm accepted");
  EXPECT_EQ(resolve("{" + id + R"(,"units":"MM","accept":true})").error(),
            "invalid args `units` for command `resolve_import`: unknown variant `MM`, expected `in` or `mm`");
  EXPECT_EQ(resolve("{" + id + R"(,"units":"in"})").error(),
            "invalid args `accept` for command `resolve_import`: command resolve_import missing required key accept");
  // Three things are wrong here: the id is too short, the units are a number and accept is
  // missing. Only the id is reported, because reading stops at the first failure.
  EXPECT_EQ(resolve(R"({"pending_id":"abc","units":5})").error(),
            "invalid args `pending_id` for command `resolve_import`: UUID parsing failed: invalid length: found 3");
}

// These texts are valid JSON, so the parse succeeds and the lookup has to cope with a root that
// has no keys. A required argument is then missing and an optional one absent, as with an empty
// object.
TEST(FormsArguments, ArgumentsThatAreNotAnObjectHoldNoKey) {
  for (std::string_view text : {"[1,2]", "null", "\"accept\"", "7"}) {
    const CallArgs args = args_of(text);
    EXPECT_EQ(read_command_argument<bool>(args, "share_machine", "on").error(),
              "invalid args `on` for command `share_machine`: command share_machine missing required key on")
        << text;
    auto base = read_optional_command_argument<std::string>(args, "ai_prompt", "base");
    ASSERT_TRUE(base) << text;
    EXPECT_FALSE(*base) << text;
  }
}

// Messages of other kinds may quote the input, as the unknown variant MM does above. For a secret
// the message names only the kind of value found, so it can be logged without revealing it.
TEST(FormsArguments, APinOfAnotherKindIsRefusedWithoutItsValueAndNeverLogged) {
  const auto dir = testing::fresh_folder();
  {
    // The handle lives only within this block, so it is destroyed before the folder's files are
    // read below.
    auto handle = start_file_logging(dir);
    ASSERT_TRUE(handle);
    auto pin = read_command_argument<SecretText>(args_of(R"({"pin":1234})"), "unlock", "pin");
    ASSERT_FALSE(pin);
    EXPECT_EQ(pin.error(), "invalid args `pin` for command `unlock`: invalid type: integer, expected a string");
    auto token = read_optional_command_argument<SecretText>(args_of(R"({"access_token":12345.5})"), "set_account",
                                                            "access_token");
    EXPECT_EQ(token.error(),
              "invalid args `access_token` for command `set_account`: invalid type: floating point, expected a string");
    auto good = read_command_argument<SecretText>(args_of(R"({"pin":"1234"})"), "unlock", "pin");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->text, "1234");
    // A failure the page reports back goes to the log as it is.
    log_warn("torvane_app::ui", "page error", {{"message", pin.error()}});
  }
  // Joins every file in the folder, whatever the log names them, so that no part of the output
  // escapes the search.
  std::string all;
  for (const std::string& name : testing::file_names(dir)) all += testing::file_text(dir / name);
  // Shows first that the entry did reach the files; without it the two searches below would
  // succeed on an empty log.
  EXPECT_NE(all.find("page error"), std::string::npos);
  EXPECT_EQ(all.find("1234"), std::string::npos) << all;
  EXPECT_EQ(all.find("12345"), std::string::npos) << all;
}

}  // namespace
}  // namespace torvane::app::forms
