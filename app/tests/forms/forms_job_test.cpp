// The job document answers: an opened job with its document's twelve keys,
// the warning about another machine, instants as UTC text with the fraction
// only when there is one, and the recent and autosave entries.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/forms/answer.hpp"
#include "app/forms/job_forms.hpp"
#include "app/tests/forms_job_fixture.hpp"

namespace torvane::app::forms {
namespace {

// Parses the answer with ordered_json, which keeps keys in the order of the text, so the two lists
// below check the order of the keys as well as their presence. A plain json tree would sort them
// and accept a wrong order.
TEST(FormsJob, AnOpenedJobWritesEveryKeyOfItsDocumentWithNullsForWhatIsAbsent) {
  OpenedJob opened{fixture::job_doc(), {}, std::nullopt, {}};
  const std::string text = write_answer(opened);
  const auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys, doc_keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  for (const auto& [key, value] : parsed["doc"].items()) doc_keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"doc", "parts", "path", "warnings"}));
  EXPECT_EQ(doc_keys, (std::vector<std::string>{"id", "name", "preset", "sheet", "part_ids", "instances", "starts",
                                                "stock", "offcuts", "rest", "thickness_mm", "created"}));
  // Matched against the raw text because the parsed tree can't show compactness or how the members
  // adjoin: "created" closes the document and "parts" follows it directly. The absent path is
  // written as null, while the empty lists stay [].
  EXPECT_NE(text.find(R"("stock":null,"offcuts":null,"rest":false,"thickness_mm":null,"created":null},)"
                      R"("parts":[],"path":null,"warnings":[]})"),
            std::string::npos)
      << text;
  // The job's own machine comes first and is quoted in the sentence; the current machine comes
  // second and stands without quotes. Swapping the arguments would still give a plausible
  // sentence, so the whole text is compared.
  EXPECT_EQ(other_machine_warning("Plasma A", "Plasma B"),
            "This job was made for the machine \"Plasma A\", not Plasma B. It opened, but check the sheet and the "
            "parts before you cut.");
}

// Takes one document through writing, parsing and reading, as happens when the page hands back a
// job it was given. The creation instant must survive to the last nanosecond, and the instances,
// starts and preset must compare equal to those sent out.
TEST(FormsJob, TheCreatedTextOfAnOpenedJobComesBackInTheNextSave) {
  OpenedJob opened{fixture::job_doc(), {}, "/jobs/a.torvane", {}};
  opened.doc.created = base::timestamp_text(base::Timestamp{1740824130, 123'456'789});
  const auto written = nlohmann::json::parse(write_answer(opened));
  auto doc = read_form<JobDoc>(written.at("doc"));
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->created, "2025-03-01T10:15:30.123456789Z");
  // Equal text alone wouldn't show that the fraction is understood, so it is read back to seconds
  // and nanoseconds too.
  EXPECT_EQ(base::read_timestamp(*doc->created).value(), (base::Timestamp{1740824130, 123'456'789}));
  EXPECT_EQ(doc->instances, opened.doc.instances);
  EXPECT_EQ(doc->starts, opened.doc.starts);
  EXPECT_EQ(doc->preset, opened.doc.preset);
}

TEST(FormsJob, InstantsAreUtcTextWithAFractionOnlyWhenThereIsOne) {
  struct Case {
    std::uint32_t nanos;
    std::string_view text;
  };
  const std::int64_t at = 1740824130;  // 2025-03-01T10:15:30Z
  // The fraction loses its trailing zeros but keeps its leading ones: 500,000,000 ns is half a
  // second and gives .5, while 10,000 ns is 0.00001 s and gives .00001. With zero nanoseconds the
  // point goes as well.
  const Case cases[] = {{0, "2025-03-01T10:15:30Z"},
                        {500'000'000, "2025-03-01T10:15:30.5Z"},
                        {123'456'789, "2025-03-01T10:15:30.123456789Z"},
                        {10'000, "2025-03-01T10:15:30.00001Z"}};
  for (const Case& c : cases) {
    const base::Timestamp t{at, c.nanos};
    // The same instant fills both members, so "created" and "modified" must come out as the same
    // text.
    SavedJob saved{"/jobs/a.torvane", t, t};
    EXPECT_EQ(write_answer(saved), R"({"path":"/jobs/a.torvane","created":")" + std::string(c.text) +
                                       R"(","modified":")" + std::string(c.text) + R"("})");
    EXPECT_EQ(base::read_timestamp(c.text).value(), t) << c.text;
  }
  // An offset is taken off when reading: 12:15:30 at +02:00 is 10:15:30 UTC, the same second count
  // as the cases above.
  EXPECT_EQ(base::read_timestamp("2025-03-01T12:15:30+02:00").value(), (base::Timestamp{at, 0}));
}

TEST(FormsJob, RecentAndAutosaveEntriesAnswerEvenForAPathThatIsNotUtf8) {
  const base::Timestamp t{1740824130, 250'000'000};
  const core::RecentJob job{"/jobs/brackets.torvane", "Brackets", t};
  EXPECT_EQ(write_answer(std::vector<RecentEntry>{recent_entry(job, false)}),
            R"([{"path":"/jobs/brackets.torvane","name":"Brackets","opened":"2025-03-01T10:15:30.25Z","exists":false}])");
  // The byte 0xFF can't occur in UTF-8, so this path has no exact JSON text. The answer must still
  // be produced, with U+FFFD standing in for the byte and the rest of the path intact.
  const core::AutosaveEntry saved{fixture::job_doc().id, "Brackets", t,
                                  "/home/u/.local/share/t\xFF/autosave/0f8fad5b.json"};
  EXPECT_EQ(write_answer(std::vector<core::AutosaveEntry>{saved}),
            "[{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"name\":\"Brackets\",\"modified\":"
            "\"2025-03-01T10:15:30.25Z\",\"path\":\"/home/u/.local/share/t\uFFFD/autosave/0f8fad5b.json\"}]");
}

}  // namespace
}  // namespace torvane::app::forms
