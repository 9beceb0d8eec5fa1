/*
 * Checks a start of the program from its environment to its exit, and how files reach it from the
 * command line or from a later start. name_app_folders turns the environment into folders;
 * setup_app locks the data folder, starts the log and fills the AppContext; run_event_handler then
 * writes the closing line and gives up the log. A later start's files go into HandedOver, where
 * they wait until take_opened empties it. The environment comes from a lookup over a map and the
 * window from a fake shell, so neither the user's own folders nor a real window is involved.
 */
#include "app/services/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

#include "app/commands/app_bodies.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/log_capture.hpp"
#include "app/services/version.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::app {
namespace {

using base::testing::TempFolder;
using testing::FakeShellPort;
using testing::LogCapture;
using testing::logged_lines;

// A name that is absent gives nullopt, while one set to an empty string gives that string; the
// folder tests need the two kept apart. The lookup owns its map, so it may outlive the call.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(AppFolders, NamedFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string data, former, log;  // former "" for none
  };
  // TORVANE_DATA_DIR replaces the data folder as a whole, without the com.marrowfield.torvane
  // part, and then no former folder is named; the log folder does not follow it. Set to an empty
  // string it counts as not set, which the last case shows by falling back to HOME.
  const Case cases[] = {
      {{{"HOME", "/home/ann"}},
       "/home/ann/.local/share/com.marrowfield.torvane",
       "/home/ann/.local/share/com.marrowfield.vesk",
       "/home/ann/.local/state/com.marrowfield.torvane/logs"},
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/xdg/data"}, {"XDG_STATE_HOME", "/xdg/state"}},
       "/xdg/data/com.marrowfield.torvane",
       "/xdg/data/com.marrowfield.vesk",
       "/xdg/state/com.marrowfield.torvane/logs"},
      // A relative XDG value does not count; a relative data folder is used as given.
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "rel"}, {"TORVANE_DATA_DIR", "rel/dir"}},
       "rel/dir",
       "",
       "/home/ann/.local/state/com.marrowfield.torvane/logs"},
      {{{"XDG_STATE_HOME", "/s"}, {"TORVANE_DATA_DIR", "/d"}}, "/d", "", "/s/com.marrowfield.torvane/logs"},
      {{{"HOME", "/h"}, {"TORVANE_DATA_DIR", ""}},
       "/h/.local/share/com.marrowfield.torvane",
       "/h/.local/share/com.marrowfield.vesk",
       "/h/.local/state/com.marrowfield.torvane/logs"},
  };
  for (const auto& c : cases) {
    auto folders = name_app_folders(env_of(c.env));
    ASSERT_TRUE(folders) << folders.error().message;
    EXPECT_EQ(folders->data_dir, c.data);
    EXPECT_EQ(folders->former_dir.value_or(""), c.former);
    EXPECT_EQ(folders->log_dir, c.log);
  }
}

TEST(AppFolders, WithoutHomeTheMissingVariableIsNamed) {
  // XDG_STATE_HOME alone would be enough for the log folder, so the error must be about the data
  // folder. The second half turns this round: the data folder is given and the log folder lacks
  // HOME.
  auto no_data = name_app_folders(env_of({{"XDG_STATE_HOME", "/s"}}));
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error().message,
            "Torvane can't find its data folder because HOME is not set. Set HOME or XDG_DATA_HOME and start "
            "Torvane again.");
  auto no_log = name_app_folders(env_of({{"TORVANE_DATA_DIR", "/d"}}));
  ASSERT_FALSE(no_log);
  EXPECT_EQ(no_log.error().message,
            "Torvane can't find its log folder because HOME is not set. Set HOME or XDG_STATE_HOME and start "
            "Torvane again.");
}

std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A home folder with the XDG folders inside it.
struct Home {
  TempFolder root;
  std::filesystem::path data_home() const { return root.path() / "data"; }
  std::filesystem::path log_dir() const { return root.path() / "state" / "com.marrowfield.torvane" / "logs"; }
  std::filesystem::path data_dir() const { return data_home() / "com.marrowfield.torvane"; }
  std::filesystem::path former_dir() const { return data_home() / "com.marrowfield.vesk"; }
  EnvLookup env() const {
    return env_of({{"HOME", root.path().string()},
                   {"XDG_DATA_HOME", data_home().string()},
                   {"XDG_STATE_HOME", (root.path() / "state").string()}});
  }
};

// The lines of one start and exit, the file log ended.
std::vector<std::string> start_and_exit(const Home& home, std::vector<std::string> argv = {"torvane"}) {
  // Local to the call, so the lock on the data folder goes when the function returns and the same
  // Home can be started again. The log must end before that, in run_event_handler, so that the
  // closing line is in the files when they are read.
  AppContext context;
  auto setup = setup_app(context, argv, home.env());
  EXPECT_TRUE(setup) << setup.error().message;
  EXPECT_TRUE(context.app_state());
  run_event_handler(context);
  return logged_lines(home.log_dir());
}

TEST(SetupApp, AdoptsTheFormerDataFolderOnceAndLogsItAfterTheStartLine) {
  Home home;
  std::filesystem::create_directories(home.former_dir());
  std::ofstream(home.former_dir() / "costs.json") << "{}";

  auto first = start_and_exit(home);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], "INFO torvane_app: Torvane started version=" + std::string(app_version()) +
                          " data=" + home.data_dir().string());
  EXPECT_EQ(first[1], "INFO torvane_app: Copied the settings from Vesk's data folder");
  EXPECT_EQ(first[2], "INFO torvane_app: Torvane closed");
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "costs.json"));

  // The data folder exists now: nothing is copied again.
  std::ofstream(home.former_dir() / "more.json") << "{}";
  auto second = start_and_exit(home);
  // logged_lines gives the whole log folder: three lines from the first run, then two from this
  // one, at indexes 3 and 4. There is no second line about copying.
  ASSERT_EQ(second.size(), 5u);
  EXPECT_TRUE(second[3].starts_with("INFO torvane_app: Torvane started "));
  EXPECT_EQ(second[4], "INFO torvane_app: Torvane closed");
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "more.json"));
}

TEST(SetupApp, AFailedAdoptionIsLoggedAndTheDataFolderStartsEmpty) {
  Home home;
  std::filesystem::create_directories(home.former_dir());
  // A link to nothing cannot be copied (root reads every plain file).
  std::filesystem::create_symlink(home.root.path() / "gone", home.former_dir() / "machine.json");

  auto lines = start_and_exit(home);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].starts_with("WARN torvane_app: \"Couldn't copy the settings from Vesk's data folder: ") ||
              lines[1].starts_with("WARN torvane_app: Couldn't copy the settings from Vesk's data folder: "))
      << lines[1];
  EXPECT_EQ(lines.back(), "INFO torvane_app: Torvane closed");
  ASSERT_TRUE(std::filesystem::is_directory(home.data_dir()));
  // Nothing half-copied may remain: a file left from the failed attempt would show up beside the
  // lock file.
  EXPECT_EQ(folder_names(home.data_dir()), std::vector<std::string>{data_lock_file_name});
}

TEST(SetupApp, KeepsTheCommandLinesFilesAndLogsNothingOfItsOwnInTheDataFolder) {
  Home home;
  AppContext context;
  const std::vector<std::string> argv{"torvane", "a.dxf", "job.TORVANE", "b.svg"};
  ASSERT_TRUE(setup_app(context, argv, home.env()));
  auto state = context.app_state();
  ASSERT_TRUE(state);
  // job.TORVANE counts as a job although its ending is in capitals, and a job displaces the
  // drawings, so a.dxf and b.svg are not kept.
  EXPECT_EQ(state->startup_files, (StartupFiles{"job.TORVANE", {}}));
  EXPECT_EQ(state->data_dir, home.data_dir());
  EXPECT_EQ(state->log_dir, home.log_dir());
  EXPECT_TRUE(context.log_slot.handle);
  EXPECT_TRUE(diagnostics(*state).find("Machine: not set up") != std::string::npos);
  run_event_handler(context);
  EXPECT_FALSE(context.log_slot.handle);
  EXPECT_EQ(folder_names(home.data_dir()), std::vector<std::string>{data_lock_file_name});
}

// A second start on a data folder in use stops before it writes anything,
// its log included; once the first has ended the folder is free again.
TEST(SetupApp, ASecondStartOnADataFolderInUseStopsWithoutWriting) {
  Home home;
  AppContext first;
  ASSERT_TRUE(setup_app(first, std::vector<std::string>{"torvane"}, home.env()));

  AppContext second;
  auto refused = setup_app(second, std::vector<std::string>{"torvane", "a.dxf"}, home.env());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Torvane is already running with the data folder " + home.data_dir().string() + ".");
  EXPECT_FALSE(second.app_state());
  EXPECT_FALSE(second.log_slot.handle);
  EXPECT_EQ(folder_names(home.data_dir()), std::vector<std::string>{data_lock_file_name});

  run_event_handler(first);
  // first is still in scope, so its lock does not go by destruction as in start_and_exit; it is
  // released here to let the third start take the folder.
  first.data_lock.reset();
  AppContext third;
  EXPECT_TRUE(setup_app(third, std::vector<std::string>{"torvane"}, home.env()));
  run_event_handler(third);
}

TEST(SetupApp, FailsWithoutAnyFolderAndLogsNothing) {
  AppContext context;
  auto setup = setup_app(context, std::vector<std::string>{"torvane"}, env_of({}));
  ASSERT_FALSE(setup);
  EXPECT_TRUE(setup.error().message.find("HOME") != std::string::npos);
  EXPECT_FALSE(context.app_state());
  EXPECT_FALSE(context.log_slot.handle);
}

TEST(SecondInstance, HandsOverJobsAndDrawingsJoinedToTheLaterStartsFolder) {
  FakeShellPort shell;
  HandedOver handed;
  LogCapture log;
  // The program name and notes.txt are dropped. Unlike in split_startup_files, a job here does not
  // displace the drawings: both stay, in the order given, with /shop put in front.
  on_second_instance(shell, handed, {{"torvane", "a.dxf", "notes.txt", "job.torvane"}, "/shop"});
  EXPECT_EQ(handed.paths, (std::vector<std::filesystem::path>{"/shop/a.dxf", "/shop/job.torvane"}));
  EXPECT_EQ(shell.focus_calls(), 1);
  // The event carries null and no paths; these wait in handed until take_opened fetches them.
  EXPECT_EQ(shell.events(), (std::vector<std::pair<std::string, std::string>>{{"open-files", "null"}}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO torvane_app: Opened with Torvane while it runs files=2"});
}

TEST(SecondInstance, WithoutFilesTheWindowIsRaisedAndNothingIsSent) {
  FakeShellPort shell;
  HandedOver handed;
  on_second_instance(shell, handed, {{"torvane", "--headless", "README"}, "/shop"});
  EXPECT_TRUE(handed.paths.empty());
  EXPECT_EQ(shell.focus_calls(), 1);
  EXPECT_TRUE(shell.events().empty());
}

TEST(SecondInstance, LaterStartsPileUpInOrderAndAreTakenOnce) {
  FakeShellPort shell;
  HandedOver handed;
  on_second_instance(shell, handed, {{"torvane", "one.dxf"}, "/a"});
  // Joining leaves an absolute path as it is, so two.svg keeps /abs while three.vesk gets /b.
  on_second_instance(shell, handed, {{"torvane", "/abs/two.svg", "three.vesk"}, "/b"});
  on_second_instance(shell, handed, {{"torvane", "four.plt"}, "/c"});
  EXPECT_EQ(take_opened(handed), (std::vector<std::filesystem::path>{"/a/one.dxf", "/abs/two.svg", "/b/three.vesk",
                                                                     "/c/four.plt"}));
  EXPECT_TRUE(take_opened(handed).empty());
  EXPECT_EQ(shell.events().size(), 3u);
}

TEST(SecondInstance, AnEventThatCannotBeSentIsLoggedAndThePathsStay) {
  FakeShellPort shell;
  shell.fail_emits("The page is not running.");
  HandedOver handed;
  LogCapture log;
  on_second_instance(shell, handed, {{"torvane", "a.dxf"}, "/shop"});
  EXPECT_EQ(handed.paths.size(), 1u);
  const auto lines = log.lines();
  // The line saying the files were opened comes first and the warning second. A failed event does
  // not undo the hand-over, so a later take_opened can still give the path.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "WARN torvane_app: Couldn't tell the window about the files: The page is not running.");
}

TEST(StartupFiles, AJobWinsAndDrawingsKeepTheirOrder) {
  struct Case {
    std::vector<std::string> argv;
    StartupFiles want;
  };
  // With several jobs the first one in the order given wins, whichever of the two endings it has.
  // Endings match in either case, so A.DXF and b.Hpgl are drawings, while x.pdf and README are
  // skipped. An empty argv, without even a program name, must give an empty result.
  const Case cases[] = {
      {{"torvane", "a.dxf", "b.torvane", "c.svg"}, {"b.torvane", {}}},
      {{"torvane", "one.vesk", "two.torvane"}, {"one.vesk", {}}},
      {{"torvane", "A.DXF", "x.pdf", "README", "b.Hpgl"}, {std::nullopt, {"A.DXF", "b.Hpgl"}}},
      {{"torvane"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_startup_files(c.argv), c.want) << c.argv.size();
}

TEST(StartupFiles, HandOverAndTakeFromTwoThreadsGiveEveryPathOnce) {
  HandedOver handed;
  std::vector<std::filesystem::path> taken;
  std::thread giver([&] {
    for (int i = 0; i < 500; ++i) hand_over(handed, {std::to_string(i) + ".dxf"});
  });
  // Many rounds may take nothing, as the giver is still at work. The loop relies on no path being
  // lost; a missing one would keep it running for ever.
  while (taken.size() < 500) {
    auto some = take_opened(handed);
    taken.insert(taken.end(), some.begin(), some.end());
  }
  giver.join();
  // One giver and a take that empties the store keep the order, so place i must hold number i; a
  // path given twice would shift the ones behind it.
  for (int i = 0; i < 500; ++i) EXPECT_EQ(taken[i], std::to_string(i) + ".dxf");
}

}  // namespace
}  // namespace torvane::app
