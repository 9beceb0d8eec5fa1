/*
 * Checks that a post configuration can be written to a JSON file and read back, and that a
 * SheetCAM post is read on top of the current machine's post. Two tests call the functions
 * directly on a bench made of two temporary folders and a state loaded from the first. The last
 * one sends the same commands through the dispatcher to pin the JSON that the page receives. A
 * test puts a machine into the state only where the result should depend on it.
 */
#include "app/commands/post_files.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "app/dispatch.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/log_capture.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/files/errors.hpp"
#include "core/machine/machine_library.hpp"
#include "core/post/post_config_json.hpp"
#include "core/post/post_validate.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;

const fs::path post_fixtures = fs::path(TORVANE_TEST_DATA) / "post_files";

// An empty data folder, its state and a folder for the user's files.
struct PostFileBench {
  // Must stay declared before `state`, whose initializer reads this folder's path. Members are
  // also destroyed in reverse order, so the state goes before the folders.
  base::testing::TempFolder data;
  base::testing::TempFolder user;
  std::shared_ptr<AppState> state = load_app_state(data.path(), data.path() / "logs");

  // Puts the machine straight into the loaded state without saving it, so the data folder stays
  // untouched.
  void use_machine(const core::PostConfig& post) {
    core::MachineProfile machine = core::builtin_profiles_for_process(core::Process::Plasma).at(0);
    machine.post = post;
    state->inner.value.machine = machine;
  }
  std::vector<std::string> user_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(user.path())) names.push_back(e.path().filename().string());
    return names;
  }
};

// A valid post that the tests can recognize: 3 decimals is the lowest count allowed for
// millimeters, and the "nc" extension shows later whether the machine's post was the base of a
// reading.
core::PostConfig metric_post() {
  core::PostConfig post = core::default_post_config();
  post.units = core::WorkUnits::mm;
  post.decimals = 3;
  post.header = {"G21", "G90"};
  post.file_extension = "nc";
  return post;
}

TEST(ExportPost, InvalidSettingsWriteNothingAndAnExportReadsBackAsJsonInAnyCaseWithAKind) {
  PostFileBench bench;
  core::PostConfig bad = metric_post();
  // Below the 3 to 6 decimals allowed for millimeters, and the only setting changed from the valid
  // post.
  bad.decimals = 1;
  auto refused = export_post(*bench.state, bench.user.path() / "bad.json", bad);
  ASSERT_FALSE(refused);
  // The expected text comes from the same checker, so this proves that its problems are passed on
  // whole. The search below it pins the wording of one of them.
  EXPECT_EQ(refused.error(),
            (AppError{core::join_field_problems(core::check_post_config(bad)), ErrorKind::Invalid}));
  EXPECT_NE(refused.error().message.find("Millimeter output needs 3 to 6 decimals"), std::string::npos);
  EXPECT_TRUE(bench.user_files().empty());

  const fs::path target = bench.user.path() / "shop.json";
  testing::LogCapture log;
  ASSERT_TRUE(export_post(*bench.state, target, metric_post()));
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "INFO torvane_app::api: exported post path=" + target.string());

  std::ifstream in(target, std::ios::binary);
  nlohmann::json value = nlohmann::json::parse(in);
  // The reader has to accept this extra key as well as the capitals in the extension.
  value["kind"] = "post";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // read.
  std::ofstream(bench.user.path() / "Shop.JSON", std::ios::binary) << value.dump(2);
  auto read = read_post_file(*bench.state, bench.user.path() / "Shop.JSON");
  ASSERT_TRUE(read) << read.error().message;
  // The name is the file name without its extension, and both trailing lists are empty because
  // nothing had to be remarked on.
  EXPECT_EQ(*read, (post::PostFile{"Shop", "Shop.JSON", metric_post(), {}, {}}));

  std::ofstream(bench.user.path() / "other.json") << R"({"kind": "post", "units": "mm"})";
  auto other = read_post_file(*bench.state, bench.user.path() / "other.json");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind, ErrorKind::Invalid);
  EXPECT_TRUE(other.error().message.starts_with("other.json isn't a post Torvane exported (")) << other.error().message;
}

TEST(ReadPostFile, ASheetCamPostIsReadOnTheMachinesPostAndOneWithoutHandlersIsRefused) {
  PostFileBench bench;
  auto plain = read_post_file(*bench.state, post_fixtures / "named.scpost");
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->name, "Shop table metric");
  EXPECT_EQ(plain->file_name, "named.scpost");
  EXPECT_FALSE(plain->notes.empty());
  EXPECT_EQ(plain->config.torch_on, "M03");
  // With no machine in the state, the default post supplies the extension.
  EXPECT_EQ(plain->config.file_extension, core::default_post_config().file_extension);

  bench.use_machine(metric_post());
  auto on_machine = read_post_file(*bench.state, post_fixtures / "named.scpost");
  ASSERT_TRUE(on_machine) << on_machine.error().message;
  EXPECT_EQ(on_machine->config.file_extension, "nc");
  // Reading only returns a configuration. The machine's own post must not change until someone
  // saves it.
  EXPECT_EQ(bench.state->inner.value.machine->post, metric_post());

  auto refused = read_post_file(*bench.state, post_fixtures / "no_handlers.scpost");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (AppError{"no_handlers.scpost isn't a SheetCAM post: it has none of OnInit, OnFinish, "
                                       "OnRapid, OnMove, OnPenDown or OnPenUp.",
                                       ErrorKind::Invalid}));
  auto missing = read_post_file(*bench.state, bench.user.path() / "gone.scpost");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            (AppError{"Torvane couldn't read gone.scpost: No such file or directory.", ErrorKind::Io}));
}

TEST(PostFileRows, ExportAnswersNullAndReadAnswersThePostFileForm) {
  PostFileBench bench;
  AppContext app;
  app.state.store(bench.state);
  testing::FakeCalls page;
  auto handler = [&app](shell::Call c) { return dispatch_app_command(app, std::move(c)); };
  const fs::path target = bench.user.path() / "p.json";
  // Kept as parsed JSON so that the comparison further down ignores key order and spacing.
  const nlohmann::json post = nlohmann::json::parse(*core::serialize_post_config_compact(metric_post()));
  auto exported = testing::answer_of(
      page.send(handler, "export_post", nlohmann::json{{"path", target.string()}, {"post", post}}.dump()));
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->body, "null");
  auto read =
      testing::answer_of(page.send(handler, "read_post_file", nlohmann::json{{"path", target.string()}}.dump()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(nlohmann::json::parse(read->body),
            (nlohmann::json{{"name", "p"},
                            {"file_name", "p.json"},
                            {"config", post},
                            {"notes", nlohmann::json::array()},
                            {"problems", nlohmann::json::array()}}));
}

}  // namespace
}  // namespace torvane::app
