// The sync and account answers: sharing without a company, a company machine
// in its stored form, label needs, the bare cursor, outbox records in UTC
// without an absent sequence number, the account state; and the account
// arguments, whose token never reaches a message or the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/forms/answer.hpp"
#include "app/forms/call_args.hpp"
#include "app/forms/sync_forms.hpp"
#include "app/tests/forms_machine_fixture.hpp"
#include "app/tests/log_capture.hpp"

namespace torvane::app::forms {
namespace {

// Checks the text of the sync and account answers, and how outbox records and account arguments
// are read. Answers are compared as whole strings, so key order and nulls count as much as values.
// Outbox records make the round trip from JSON to a record and back, which shows how times are
// normalised. The account test reads its arguments while a log capture runs, then searches the
// captured lines for the token.
TEST(FormsSync, AnswersWriteEveryKeyInOrder) {
  EXPECT_EQ(sync_info_answer(SyncInfo{}),
            R"({"company":null,"pending":0,"sharing_machine":false,"company_machines":[],"duplicate_labels":[]})");
  // The map sorts by key, so m1, the router, comes first in the answer although m2 is listed first
  // here.
  const std::map<std::string, core::MachineProfile> shared = {{"m2", fixture::plasma_table()},
                                                              {"m1", fixture::router()}};
  SyncInfo info{*base::read_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"), 3, true, company_machine_list(shared),
                {"S-0001"}};
  // The machines' expected text comes from machine_answer, so a profile nested in this answer must
  // read exactly as it does alone.
  EXPECT_EQ(sync_info_answer(info), R"({"company":"0f8fad5b-d9cb-469f-a165-70867728950e","pending":3,)"
                                    R"("sharing_machine":true,"company_machines":[{"id":"m1","machine":)" +
                                        machine_answer(fixture::router()) + R"(},{"id":"m2","machine":)" +
                                        machine_answer(fixture::plasma_table()) +
                                        R"(}],"duplicate_labels":["S-0001"]})");
  EXPECT_EQ(label_needs_answer({core::LabelNeed{"S", 120}}), R"([{"kind":"S","above":120}])");
  EXPECT_EQ(sync_cursor_answer(42), "42");
  // Alternating values make a swap of two neighbouring members visible.
  EXPECT_EQ(sync_changes_answer(SyncChanges{true, false, true, false}),
            R"({"stock":true,"presets":false,"costs":true,"machines":false})");
  EXPECT_EQ(account_state_answer(AccountState{std::nullopt, false}), R"({"role":null,"admin":false})");
  EXPECT_EQ(account_state_answer(AccountState{Role::admin, true}), R"({"role":"admin","admin":true})");
}

TEST(FormsSync, AnOutboxRecordIsWrittenInUtcWithoutAnAbsentSequenceNumber) {
  // Noon at +02:00 is 10:00 UTC, and the half second stays as .5 without padding. The input has no
  // `deleted`, which is written as false.
  auto records = read_form<std::vector<core::sync::Record>>(nlohmann::json::parse(
      R"([{"kind":"costs","id":"costs","data":null,"updated":"2025-03-01T12:00:00.5+02:00"}])"));
  ASSERT_TRUE(records) << records.error().message;
  EXPECT_EQ(sync_outbox_answer(*records),
            R"([{"kind":"costs","id":"costs","data":null,"updated":"2025-03-01T10:00:00.5Z","deleted":false}])");
  // Once set, the sequence number appears as the last key.
  records->front().seq = 9;
  EXPECT_NE(sync_outbox_answer(*records).find(R"("deleted":false,"seq":9}])"), std::string::npos);
  // This time has a space for the T, and neither seconds nor an offset, so reading must fail.
  const auto bad = read_form<std::vector<core::sync::Record>>(
      nlohmann::json::parse(R"([{"kind":"costs","id":"costs","data":null,"updated":"2025-03-01 12:00"}])"));
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().message.empty());
}

TEST(FormsSync, TheAccountTokenIsNeverEchoed) {
  // The capture has to start before the arguments are read, or their log lines would be missed.
  testing::LogCapture log;
  ASSERT_TRUE(log.running());
  const auto args = parse_call_arguments(R"({"company":null,"access_token":12345})");
  ASSERT_TRUE(args);
  // An explicit null counts as a successful read without a value.
  const auto company = read_optional_command_argument<base::Uuid>(*args, "set_account", "company");
  ASSERT_TRUE(company);
  EXPECT_FALSE(company->has_value());
  // A number where text is expected forces an error. Its message names only the type, unlike the
  // f64 errors of the settings forms, which quote the value given.
  const auto token = read_optional_command_argument<SecretText>(*args, "set_account", "access_token");
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error(),
            "invalid args `access_token` for command `set_account`: invalid type: integer, expected a string");
  // A missing key reads the same as null: success, with no value.
  const auto none = read_optional_command_argument<SecretText>(*parse_call_arguments("{}"), "set_account",
                                                                "access_token");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("12345"), std::string::npos) << line;
}

}  // namespace
}  // namespace torvane::app::forms
