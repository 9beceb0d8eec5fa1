// Loading data files: the version rules of the schema probe, the generic
// loader's two roads (text for schema 3, a migrated parsed value for 1 and 2)
// with a small record, the migrations, and the load-error texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "base/json/json.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"

namespace {
using namespace torvane::core;
namespace json = torvane::base::json;
namespace geometry = torvane::geometry;

// A stand-in for a stored record: refuses unknown keys, drops "legacy" when
// migrating schema 1, and checks its width and name.
struct Sheet {
  // Starts at 0, so a 3 seen after loading was put there by the loader.
  std::uint32_t schema = 0;
  std::string name;
  double width_mm = 0;
};
// The order of the v calls is also the order of the elements in the array form, as in [3, "Plate",
// 1500]. No field is marked as defaulted, so a missing one is an error.
template <class V>
void fields(V& v, Sheet& s) {
  v.record("Sheet", json::refuse_unknown);
  v("schema", s.schema);
  v("name", s.name);
  v("width_mm", s.width_mm);
}

void drop_legacy(nlohmann::json& value, std::uint32_t schema) {
  // The object test must come first, because erasing by key throws on any other JSON type. The
  // schema passed in is the one the document declared.
  if (schema == 1 && value.is_object()) value.erase("legacy");
}

geometry::field_problem_list check_sheet(const Sheet& s) {
  auto list = geometry::new_field_problem_list("");
  // Written as a negated comparison so that NaN is refused as well. Both checks run, so one load
  // can report two problems, width before name.
  if (!(s.width_mm > 0)) geometry::push_field_problem_text(list, "width_mm", "Enter a width greater than 0.");
  if (s.name.empty()) geometry::push_field_problem_text(list, "name", "Give the sheet a name.");
  return list;
}

// The top_array rule is left at its default here; the whole-file array test sets it on a copy.
const LoaderSpec<Sheet> sheet_spec{.migrate = &drop_legacy, .check = &check_sheet};

torvane::expected<Sheet, SettingsLoadError> load(const std::string& text) {
  return load_settings_text(text, sheet_spec);
}

std::string load_error_text(const std::string& text) {
  auto r = load(text);
  // An unexpected success becomes a text of its own, so a comparison fails with "loaded" in the
  // output instead of reading an error that isn't there.
  if (r) return "loaded";
  return fmt_settings_load_error(r.error());
}

// What the common steps make of a document, whatever the record.
struct ProbeCase {
  const char* text;
  const char* outcome;  // "NoSchema", "Old 0", "Newer N" or "InvalidJson"
};

// Turns the error kind, with its version number where it has one, into a short text that the case
// tables can hold. A kind not tested for comes out as "Problems", which is the check's own error.
std::string outcome_of(const SettingsLoadError& e) {
  if (e.is<SettingsLoadError::NoSchema>()) return "NoSchema";
  if (auto* v = e.get<SettingsLoadError::Old>()) return "Old " + std::to_string(v->schema);
  if (auto* v = e.get<SettingsLoadError::Newer>()) return "Newer " + std::to_string(v->schema);
  if (e.is<SettingsLoadError::InvalidJson>()) return "InvalidJson";
  return "Problems";
}

TEST(SchemaProbe, VersionRulesComeBeforeTheRecord) {
  // The rows cover three rules. The version decides before the record is looked at: a schema 4
  // with a wrongly typed name is "Newer 4", not a type error. The version must be a whole number
  // that fits 32 unsigned bits: 4294967295 is taken, 4294967296 and 3.0 are not. And the complete
  // text must be valid JSON, so schema 9 followed by a syntax error is "InvalidJson" and not
  // "Newer 9".
  const ProbeCase cases[] = {
      {"{}", "NoSchema"},
      {R"({"schema": null})", "NoSchema"},
      {R"({"name": "a", "schema": null, "width_mm": 1})", "NoSchema"},
      {R"({"schema": 0})", "Old 0"},
      {R"({"schema": 0, "name": 5, "whatever": [1, {"x": null}]})", "Old 0"},
      {R"({"schema": 4})", "Newer 4"},
      {R"({"schema": 4, "name": 5, "unknown": true})", "Newer 4"},
      {R"({"schema": 4294967295})", "Newer 4294967295"},
      {R"(  {"a": {"b": [1, 2]}, "schema": 7}  )", "Newer 7"},
      {R"([4])", "Newer 4"},
      {R"({"schema": 3.0})", "InvalidJson"},
      {R"({"schema": 3e0})", "InvalidJson"},
      {R"({"schema": "3"})", "InvalidJson"},
      {R"({"schema": -1})", "InvalidJson"},
      {R"({"schema": true})", "InvalidJson"},
      {R"({"schema": {}})", "InvalidJson"},
      {R"({"schema": 4294967296})", "InvalidJson"},
      {R"({"schema": 3, "schema": 3})", "InvalidJson"},
      {R"({"schema": 4} x)", "InvalidJson"},
      {R"({"schema": 4}{})", "InvalidJson"},
      {R"({"schema": 9, "name": })", "InvalidJson"},
      {R"({"schema": 9, "other": [1, 2)", "InvalidJson"},
      {"", "InvalidJson"},
      {"[]", "InvalidJson"},
  };
  for (const auto& c : cases) {
    auto r = load(c.text);
    // No row may load, even those whose version is 3; the assertion also protects the error access
    // on the next line.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(outcome_of(r.error()), c.outcome) << c.text;
  }
}

TEST(SchemaProbe, ReadsTheVersionAloneAndNamesItselfProbe) {
  EXPECT_EQ(read_schema_version(R"({"x": [1, 2], "schema": 2})").value(), 2u);
  // A missing schema is a successful read without a value; the loader is what turns it into
  // NoSchema.
  EXPECT_EQ(read_schema_version(R"({"x": 1})").value(), std::nullopt);
  // None of these is an object or an array, so the probe has nowhere to find a version, and its
  // message names the type it expected.
  for (const char* text : {R"("schema")", "5", "true", "false", "null"}) {
    auto r = read_schema_version(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().message.find("expected struct Probe"), std::string::npos) << r.error().message;
  }
  // Nesting is limited as for every document.
  std::string deep = R"({"schema": 3, "x": )" + std::string(200, '[') + std::string(200, ']') + "}";
  // The 200 brackets are balanced, so depth is the one thing wrong. The limit thus holds even
  // inside a value under a key the probe has no use for.
  EXPECT_FALSE(read_schema_version(deep));
}

TEST(LoadSettingsText, SchemaThreeIsReadFromTheTextWithPositions) {
  auto r = load(R"({"schema": 3, "name": "Plate", "width_mm": 1500})");
  ASSERT_TRUE(r) << fmt_settings_load_error(r.error());
  EXPECT_EQ(r->name, "Plate");
  EXPECT_EQ(r->width_mm, 1500.0);
  EXPECT_EQ(r->schema, 3u);

  // The text road refuses a repeated key and names the place of an error.
  EXPECT_EQ(outcome_of(load(R"({"schema": 3, "name": "a", "name": "b", "width_mm": 1})").error()), "InvalidJson");
  // The width is a string where a number is needed. The message must give line and column, which
  // marks an error raised while reading the text itself.
  std::string text = load_error_text(R"({"schema": 3, "name": "a", "width_mm": "wide"})");
  EXPECT_NE(text.find(" at line 1 column "), std::string::npos) << text;
}

TEST(LoadSettingsText, SchemaOneIsMigratedAndOnlySchemaOne) {
  // The opening brace and the schema are put in front later, so the documents below differ in
  // nothing but the version number.
  const std::string body = R"("name": "Plate", "legacy": true, "width_mm": 1200})";
  auto r = load(R"({"schema": 1, )" + body);
  ASSERT_TRUE(r) << fmt_settings_load_error(r.error());
  EXPECT_EQ(r->schema, 3u);  // the loaded record always holds the current schema
  EXPECT_EQ(r->width_mm, 1200.0);

  // Marked 2 or 3, the key is not removed and the record refuses it.
  for (const char* schema : {"2", "3"}) {
    std::string text = load_error_text(std::string(R"({"schema": )") + schema + ", " + body);
    // The record's refusal of unknown keys makes the skipped migration visible: "legacy" is still
    // there when the fields are read.
    EXPECT_TRUE(text.starts_with("isn't valid settings JSON (unknown field `legacy`")) << text;
  }
}

TEST(LoadSettingsText, SchemaTwoGoesThroughAParsedValue) {
  // A repeated key keeps its last value, and errors carry no position.
  auto r = load(R"({"schema": 2, "name": "first", "width_mm": 10, "name": "last"})");
  ASSERT_TRUE(r) << fmt_settings_load_error(r.error());
  EXPECT_EQ(r->name, "last");
  std::string text = load_error_text(R"({"schema": 2, "name": "a", "width_mm": "wide"})");
  EXPECT_TRUE(text.starts_with("isn't valid settings JSON (")) << text;
  // A parsed value no longer knows where in the text it came from.
  EXPECT_EQ(text.find(" at line "), std::string::npos) << text;

  // The value road still reads no looser than the text: a missing key fails.
  EXPECT_EQ(outcome_of(load(R"({"schema": 2, "name": "a"})").error()), "InvalidJson");
}

TEST(LoadSettingsText, AMigratedDocumentMustBeAnObject) {
  // The probe takes a one-element array, but an old version cannot be
  // migrated without an object to hold the new one.
  for (const char* text : {"[1]", "[2]"}) {
    // Both arrays pass the probe as versions 1 and 2, so the failure comes from the step after it,
    // and its message carries no position.
    std::string message = load_error_text(text);
    EXPECT_EQ(message, "isn't valid settings JSON (invalid type: sequence, expected a map)") << text;
  }
}

TEST(LoadSettingsText, AWholeFileArrayWhereTheRecordAllowsIt) {
  // A copy, so that the rule set on the next line doesn't reach the other tests through the shared
  // spec.
  LoaderSpec<Sheet> spec = sheet_spec;
  // With this rule a top-level array is the record itself, its first element being the schema. The
  // version is still judged first: [4, {"later": true}] is "Newer 4" although its second element
  // is no name. The count must match exactly, so two or four elements for the three fields are
  // refused, and an empty array has no schema instead of being invalid.
  spec.top_array = TopArray::record;
  struct Case {
    const char* text;
    const char* outcome;  // the sheet's name when it loads, else outcome_of
  } cases[] = {
      {R"([3, "Plate", 1500])", "Plate"},
      {R"(  [2, "Old", 10]  )", "Old"},  // through a parsed value, first element made 3
      {R"([1, "Legacy", 10])", "Legacy"},
      {"[]", "NoSchema"},
      {R"([null, "Plate", 1])", "NoSchema"},
      {R"([0, "Plate", 1])", "Old 0"},
      {R"([4, {"later": true}])", "Newer 4"},
      {R"(["3", "Plate", 1])", "InvalidJson"},
      {R"([3, "Plate")", "InvalidJson"},
      {R"([4, "Plate", 1] x)", "InvalidJson"},
      {R"([3, "Plate", 1, 2])", "InvalidJson"},
      {R"([3, "Plate"])", "InvalidJson"},
      {R"([2, "Plate"])", "InvalidJson"},
      {R"([3, "", 1])", "Problems"},
      {R"({"schema": 3, "name": "Object", "width_mm": 1})", "Object"},
  };
  for (const Case& c : cases) {
    auto r = load_settings_text(std::string_view(c.text), spec);
    // A loaded sheet shows its name and a failed one its error kind, so one column of the table
    // serves both.
    const std::string got = r ? r->name : outcome_of(r.error());
    EXPECT_EQ(got, c.outcome) << c.text;
    if (r) {
      EXPECT_EQ(r->schema, 3u) << c.text;
    }
  }
  // By default the array is taken as the probe's one-element form. After the 3 the probe expects
  // the end, but finds a second element, whose opening quote is at column 5.
  EXPECT_EQ(load_error_text(R"([3, "Plate"])"), "isn't valid settings JSON (trailing characters at line 1 column 5)")
      << "without the rule an array is the probe's own form";
}

TEST(LoadSettingsText, CheckProblemsAreJoinedWithoutPaths) {
  auto r = load(R"({"schema": 3, "name": "", "width_mm": 0})");
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().is<SettingsLoadError::Problems>());
  // The list keeps each problem's path for callers, while the message joins the texts alone, in
  // the order the check added them.
  const auto& problems = r.error().get<SettingsLoadError::Problems>()->problems.problems;
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].path, "width_mm");
  EXPECT_EQ(fmt_settings_load_error(r.error()),
            "has settings problems: Enter a width greater than 0. Give the sheet a name.");
  // The check also runs after a migration.
  EXPECT_TRUE(load(R"({"schema": 1, "name": "x", "width_mm": -1})").error().is<SettingsLoadError::Problems>());
}

TEST(LoadSettingsText, ALoaderWithoutMigrationOrCheck) {
  // Both steps are optional. Without a check, an empty name and a zero width load; without a
  // migration, schema 2 still comes out as 3, but a schema 1 document keeps its "legacy" key and
  // is refused for it.
  const LoaderSpec<Sheet> plain{};
  auto r = load_settings_text(std::string_view(R"({"schema": 2, "name": "", "width_mm": 0})"), plain);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->schema, 3u);
  EXPECT_FALSE(load_settings_text(std::string_view(R"({"schema": 1, "name": "", "legacy": 1, "width_mm": 0})"), plain));
}

TEST(Migrations, MachineProfileSchemaOneDropsVerifiedAndPostKind) {
  struct Case {
    const char* before;
    std::uint32_t schema;
    const char* after;
  };
  // In the first row both keys go while "units" and "a" stay. The same keys survive under schemas
  // 2 and 3. A "post" that is a string is left alone, as is a "kind" at the top level, and a
  // document that isn't an object passes through unchanged, even when it holds one with "verified"
  // inside.
  const Case cases[] = {
      {R"({"verified": true, "post": {"kind": "x", "units": "mm"}, "a": 1})", 1, R"({"post": {"units": "mm"}, "a": 1})"},
      {R"({"verified": true, "post": {"kind": "x"}})", 2, R"({"verified": true, "post": {"kind": "x"}})"},
      {R"({"verified": true, "post": {"kind": "x"}})", 3, R"({"verified": true, "post": {"kind": "x"}})"},
      {R"({"post": "kind", "kind": 1})", 1, R"({"post": "kind", "kind": 1})"},
      {R"([{"verified": true}])", 1, R"([{"verified": true}])"},
      {R"("verified")", 0, R"("verified")"},
  };
  for (const auto& c : cases) {
    auto value = nlohmann::json::parse(c.before);
    migrate_machine_profile_value(value, c.schema);
    // Parsed values are compared, so key order and spacing have no influence.
    EXPECT_EQ(value, nlohmann::json::parse(c.after)) << c.before << " schema " << c.schema;
  }
}

TEST(Migrations, PresetSchemaOneDropsVerified) {
  struct Case {
    const char* before;
    std::uint32_t schema;
    const char* after;
  };
  // Schema 0 is stripped as well as schema 1, and schema 2 is not. Just the top-level key goes:
  // the "verified" inside "post" stays.
  const Case cases[] = {
      {R"({"verified": false, "post": {"verified": 1}})", 1, R"({"post": {"verified": 1}})"},
      {R"({"verified": false})", 0, R"({})"},
      {R"({"verified": false})", 2, R"({"verified": false})"},
      {R"([true])", 1, R"([true])"},
  };
  for (const auto& c : cases) {
    auto value = nlohmann::json::parse(c.before);
    strip_schema1_verified_key(value, c.schema);
    EXPECT_EQ(value, nlohmann::json::parse(c.after)) << c.before << " schema " << c.schema;
  }
}

// The inner braces build the JSON error from its message, and the outer ones wrap it in the
// InvalidJson kind.
SettingsLoadError invalid(std::string message) { return {SettingsLoadError::InvalidJson{{std::move(message)}}}; }

TEST(LoadErrorTexts, PredicatesAndTheFileNameInFront) {
  // The texts are predicates without a subject, so that a file name can be put in front to make a
  // sentence.
  EXPECT_EQ(fmt_settings_load_error(invalid("expected value at line 1 column 1")),
            "isn't valid settings JSON (expected value at line 1 column 1)");
  EXPECT_EQ(fmt_settings_load_error({SettingsLoadError::NoSchema{}}), "has no schema version");
  EXPECT_EQ(fmt_settings_load_error({SettingsLoadError::Newer{4}}),
            "was made by a newer version of Torvane (schema 4). Update Torvane to use it.");

  // Of the path, the last component alone is shown: "/data/stock.json" becomes "stock.json".
  EXPECT_EQ(settings_load_error_to_string({"/data/stock.json", {SettingsLoadError::Old{0}}}),
            "stock.json uses an old format (schema 0) that this version of Torvane can't read");
  EXPECT_EQ(settings_load_error_to_string({"costs.json", {SettingsLoadError::NoSchema{}}}),
            "costs.json has no schema version");
  // Bytes that are not UTF-8 show as U+FFFD; a path without a last component
  // is shown whole.
  EXPECT_EQ(settings_load_error_to_string({"/data/st\xff\xfe" "ck.json", {SettingsLoadError::NoSchema{}}}),
            "st\uFFFD\uFFFDck.json has no schema version");
  // The trailing slash leaves the last component empty, so the whole path stands in as the
  // subject.
  EXPECT_EQ(settings_load_error_to_string({"/data/machines/", {SettingsLoadError::NoSchema{}}}),
            "/data/machines/ has no schema version");
}

TEST(LoadErrorTexts, JobFileErrorsNameTheWholePathOrTheFile) {
  JobFileError io{JobFileError::Io{{"/home/u/jobs/bracket.torvane", {}, "No such file or directory"}}};
  // A file that couldn't be opened is named by its full path, because the place matters there; a
  // file that opened but didn't load is named by its file name alone, as below.
  EXPECT_EQ(fmt_job_file_error(io), "Torvane couldn't open /home/u/jobs/bracket.torvane: No such file or directory.");
  EXPECT_EQ(app_error_kind(io), AppErrorKind::io);

  JobFileError load{JobFileError::Load{{"/home/u/jobs/bracket.torvane", {SettingsLoadError::Newer{9}}}}};
  EXPECT_EQ(fmt_job_file_error(load),
            "bracket.torvane was made by a newer version of Torvane (schema 9). Update Torvane to use it.");
  // A load failure counts as invalid content, whereas the failure to open above is of kind io.
  EXPECT_EQ(app_error_kind(load), AppErrorKind::invalid);
}

}  // namespace
