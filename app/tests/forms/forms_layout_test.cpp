// The layout, arrange, stock-fit, preset, job document, generate, drawing
// export, post settings, machine profile, stock and sync arguments read
// through the whole frame of a call (one table of cases: the call's text, the
// argument, and the failure text or a piece of what was read), and the
// writers of the layout findings, the progress messages and the arrange
// result.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "app/forms/answer.hpp"
#include "app/forms/call_args.hpp"
#include "app/forms/generate_forms.hpp"
#include "app/forms/job_forms.hpp"
#include "app/forms/layout_forms.hpp"
#include "app/forms/machine_forms.hpp"
#include "app/forms/preset_forms.hpp"
#include "app/forms/stock_forms.hpp"
#include "app/forms/sync_forms.hpp"
#include "app/tests/log_fixture.hpp"
#include "base/json/plain.hpp"

namespace torvane::app::forms {
namespace {

using ArgumentReader =
    std::function<expected<std::string, std::string>(const CallArgs&, std::string_view, std::string_view)>;

// Fixes T at compile time and hides it behind one signature, so readers of unrelated forms can
// share a map. Success is given as the value written back to text and failure as the framed
// message, which lets a table of plain strings check every form.
template <class T>
ArgumentReader argument_reader() {
  return [](const CallArgs& args, std::string_view command, std::string_view key) -> expected<std::string, std::string> {
    auto read = read_command_argument<T>(args, command, key);
    if (!read) return unexpected(read.error());
    return write_answer(*read);
  };
}

// The same for arguments that may be left out. What gets written is the optional itself, so an
// absent argument is a successful read and not a failure.
template <class T>
ArgumentReader optional_argument_reader() {
  return [](const CallArgs& args, std::string_view command, std::string_view key) -> expected<std::string, std::string> {
    auto read = read_optional_command_argument<T>(args, command, key);
    if (!read) return unexpected(read.error());
    return write_answer(*read);
  };
}

// The send and mark requests are only read: shown as their own members
// then the job, {"replace":...,"job":{...}}.
std::string own_members_text(const SendRequest& r) { return R"({"replace":)" + write_answer(r.replace); }
// Like the overload above, leaves its object open: the text has no closing brace until
// job_request_reader adds the job and closes it. Used alone it isn't valid JSON.
std::string own_members_text(const MarkRequest& r) {
  return R"({"sheet_index":)" + write_answer(r.sheet_index) + R"(,"piece":)" + write_answer(r.piece) +
         R"(,"replaces":)" + write_answer(r.replaces);
}
// T needs a job member and an own_members_text overload; the overload is chosen when the template
// is instantiated. Only the job goes through write_answer as a whole record, the other members one
// by one.
template <class T>
ArgumentReader job_request_reader() {
  return [](const CallArgs& args, std::string_view command, std::string_view key) -> expected<std::string, std::string> {
    auto read = read_command_argument<T>(args, command, key);
    if (!read) return unexpected(read.error());
    return own_members_text(*read) + R"(,"job":)" + write_answer(read->job) + "}";
  };
}

// Runs each case through parse_call_arguments and then the reader named by its "form", so the
// parsing of the call, the lookup of the key and the framing of the failure are checked together.
// A new form needs an entry in this map before a case can name it.
TEST(FormsLayoutArguments, EveryCaseOfTheTableReadsOrFailsWithItsFailureText) {
  const std::map<std::string, ArgumentReader> readers = {
      {"ProcessPreset", argument_reader<core::ProcessPreset>()},
      {"PresetList", argument_reader<PresetList>()},
      {"ArrangeRequest", argument_reader<ArrangeRequest>()},
      {"FindRequest", argument_reader<FindRequest>()},
      {"LayoutDto", argument_reader<LayoutDto>()},
      {"list of Instance", argument_reader<std::vector<geometry::Instance>>()},
      {"JobDoc", argument_reader<JobDoc>()},
      {"GenerateRequest", argument_reader<GenerateRequest>()},
      {"DrawingRequest", argument_reader<DrawingRequest>()},
      {"PostConfig", argument_reader<core::PostConfig>()},
      {"MachineProfile", argument_reader<core::MachineProfile>()},
      {"optional MachineProfile", optional_argument_reader<core::MachineProfile>()},
      {"SendRequest", job_request_reader<SendRequest>()},
      {"MarkRequest", job_request_reader<MarkRequest>()},
      {"ReserveRequest", argument_reader<ReserveRequest>()},
      {"NewStock", argument_reader<core::NewStock>()},
      {"StockItem", argument_reader<core::StockItem>()},
      {"Rect", argument_reader<kernel::Rect>()},
      {"UUID", argument_reader<base::Uuid>()},
      {"optional UUID", optional_argument_reader<base::Uuid>()},
      {"list of Record", argument_reader<std::vector<core::sync::Record>>()},
      {"list of Pushed", argument_reader<std::vector<core::sync::Pushed>>()},
  };
  const auto table = base::json::parse_text(testing::file_text(TORVANE_TEST_DATA "/forms/argument_cases.json"));
  ASSERT_TRUE(table) << table.error().message;
  // With an empty table the loop would run no checks and the test would pass, so that counts as a
  // failure.
  ASSERT_FALSE(table->empty());
  for (const nlohmann::json& c : *table) {
    // The arguments are kept as a string inside the table's JSON. Stored as a nested object they
    // would already be parsed, and details such as repeated keys or the spelling of a number would
    // be lost before parse_call_arguments saw them.
    const std::string args_text = c.at("args");
    auto args = parse_call_arguments(args_text);
    ASSERT_TRUE(args) << args_text;
    // Checked first because at() on the map throws for an unknown name, which would end the test
    // without saying clearly which form was missing.
    ASSERT_TRUE(readers.contains(c.at("form"))) << c.at("form");
    const auto got = readers.at(c.at("form"))(*args, c.at("command").get<std::string>(), c.at("key").get<std::string>());
    // A case with "message" must fail with exactly that text; one without it must succeed, and
    // only a piece of the written value is looked for.
    if (c.contains("message")) {
      // ASSERT, not EXPECT, since error() may only be called when there is no value. The streamed
      // *got is evaluated only when the assertion fails, and then a value does exist.
      ASSERT_FALSE(got) << args_text << " read " << *got;
      EXPECT_EQ(got.error(), c.at("message").get<std::string>()) << args_text;
    } else {
      ASSERT_TRUE(got) << args_text << ": " << got.error();
      EXPECT_NE(got->find(c.at("contains").get<std::string>()), std::string::npos) << args_text << "\nread " << *got;
    }
  }
}

// Compares whole answers, so a key that is added, dropped or moved shows up here. Absent members
// are written as null instead of being left out.
TEST(FormsLayoutAnswers, FindingsProgressAndResultsAreWrittenWithEveryKey) {
  // Both ids are well-formed literals, so the results are dereferenced without a check.
  const base::Uuid a = *base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e");
  const base::Uuid b = *base::read_uuid("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  // The coordinates and the gap are floating point and keep a decimal point even for whole values:
  // -3 is written as -3.0 and 0 as 0.0.
  EXPECT_EQ(write_answer(nest::LayoutConflict{a, std::nullopt, nest::ConflictKind::OffSheet, {2990.5, -3}, 0}),
            R"({"instance_id":"0f8fad5b-d9cb-469f-a165-70867728950e","other_id":null,"kind":"OffSheet",)"
            R"("at":{"x":2990.5,"y":-3.0},"gap_mm":0.0})");
  EXPECT_EQ(write_answer(std::vector<nest::LayoutConflict>{}), "[]");
  EXPECT_EQ(write_answer(nest::ArrangeProgress{3, 10, 0.25, 1.5}),
            R"({"placed":3,"total":10,"utilization":0.25,"elapsed_s":1.5})");
  ArrangeResult result;
  // Placements are written as a list of [id, placement] pairs, not as an object keyed by id. An
  // instance that found no room keeps its pair with null in second place, here b, which agrees
  // with the unplaced count of 1.
  result.placements.pairs = {{a, geometry::Placement{100, 50.5, 90, false, 1}}, {b, std::nullopt}};
  result.utilization = 0.375;
  result.unplaced = 1;
  // stopped_early and warning were never set above, so their values here are the defaults of
  // ArrangeResult. The integers "sheet" and "unplaced" carry no decimal point, unlike the measures
  // beside them.
  EXPECT_EQ(write_answer(result),
            R"({"placements":[["0f8fad5b-d9cb-469f-a165-70867728950e",{"x_mm":100.0,"y_mm":50.5,)"
            R"("rotation_deg":90.0,"mirrored":false,"sheet":1}],["6f9619ff-8b86-d011-b42d-00c04fc964ff",null]],)"
            R"("utilization":0.375,"unplaced":1,"stopped_early":false,"warning":null})");
}

}  // namespace
}  // namespace torvane::app::forms
