// The profile and post settings answers: the stored records' own compact
// text, a table folder that is not UTF-8 written lossily where the stored
// writer refuses it, a ten-key post that reads back equal from its answer,
// and the post file and sample program answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/forms/answer.hpp"
#include "app/forms/machine_forms.hpp"
#include "app/tests/forms_machine_fixture.hpp"

namespace torvane::app::forms {
namespace {

// The answer must equal the stored compact text byte for byte, and reading it must give an equal
// profile. The two fixtures, a plasma table and a router, take both checks through different kinds
// of machine.
TEST(FormsMachine, ProfilesAreWrittenAsTheirStoredCompactText) {
  for (const core::MachineProfile& m : {fixture::plasma_table(), fixture::router()}) {
    const auto stored = core::serialize_machine_profile_compact(m);
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(machine_answer(m), *stored);
    const auto back = read_form<core::MachineProfile>(nlohmann::json::parse(machine_answer(m)));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, m);
  }
  EXPECT_EQ(post_config_answer(fixture::plain_post()), *core::serialize_post_config_compact(fixture::plain_post()));
}

// The two writers part ways on the same profile: the stored one fails, so a damaged folder name is
// never saved as if it were right, while the answer puts U+FFFD for the bad byte and still reaches
// the page.
TEST(FormsMachine, ATableFolderThatIsNotUtf8IsWrittenLossily) {
  core::MachineProfile m = fixture::plasma_table();
  m.hot_folder = "/srv/t\xFF";
  EXPECT_FALSE(core::serialize_machine_profile_compact(m));
  EXPECT_NE(machine_answer(m).find("\"hot_folder\":\"/srv/t\uFFFD\","), std::string::npos);
}

// Starts from the text of a post holding only the required keys and goes round: text to record,
// record to answer, answer to record.
TEST(FormsMachine, APostOfTheTenRequiredKeysReadsBackEqualFromItsAnswer) {
  const auto post = read_form<core::PostConfig>(nlohmann::json::parse(
      R"({"units":"mm","decimals":3,"arc_center":"Incremental","torch_on":"M3","torch_off":"M5",)"
      R"("header":["G21","G90"],"footer":["M30"],"comment_style":"Paren","file_extension":"nc",)"
      R"("feed_on_every_cut_line":false})"));
  ASSERT_TRUE(post) << post.error().message;
  EXPECT_EQ(*post, fixture::plain_post());
  const std::string text = post_config_answer(*post);
  // Unset optional settings are left out of the answer altogether, not written as null as the job
  // document does with its absent members. The quotes keep a key from matching inside a longer
  // name.
  for (const char* key : {"\"z_zero\"", "\"s_max\"", "\"bevel\""}) EXPECT_EQ(text.find(key), std::string::npos) << key;
  EXPECT_EQ(read_form<core::PostConfig>(nlohmann::json::parse(text)).value(), *post);
}

TEST(FormsMachine, PostFileAndSampleAnswersWriteEveryKey) {
  const post::PostFile file{"X", "X.JSON", fixture::plain_post(), {}, {}};
  // The config is embedded exactly as post_config_answer writes it, and the file name keeps its
  // upper-case extension. Empty notes and problems are still written, as [].
  EXPECT_EQ(post_file_answer(file), R"({"name":"X","file_name":"X.JSON","config":)" +
                                        post_config_answer(fixture::plain_post()) + R"(,"notes":[],"problems":[]})");
  EXPECT_EQ(gcode_sample_answer(GcodeSample{std::nullopt, {"The preset isn't valid."}}),
            R"({"gcode":null,"problems":["The preset isn't valid."]})");
  // The sample holds real line breaks, while the expected raw literal holds a backslash and an n,
  // which is how JSON escapes them.
  EXPECT_EQ(gcode_sample_answer(GcodeSample{"G21\nM30\n", {}}), R"({"gcode":"G21\nM30\n","problems":[]})");
}

}  // namespace
}  // namespace torvane::app::forms
