/*
 * Runs the machine commands on a temporary data folder and compares the answer, the state in
 * memory and the files after the steps. The machine in use is stored in machine.json and the
 * others in machines/ under their ids, so adding or switching moves machines between the two
 * places. A change of the machine in use also drops the kept programs, which the tests see by
 * planting one beforehand. Further tests cover refusals, a broken file, the adoption of a company
 * machine and the order of the list.
 */
#include "app/commands/machine_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/tests/log_capture.hpp"
#include "app/tests/state_fixture.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/machine/machine_library.hpp"
#include "core/machine/machine_store.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;

using testing::shop_machine;


// A map runs through its keys in sorted order, so the expected lists must be written sorted too.
// The bytes are left out here; tests that need them compare the whole maps.
std::vector<std::string> file_names_of(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// Keeps the order of the list, so comparing the ids checks the order as well.
std::vector<std::string> summary_ids(const std::vector<forms::MachineSummary>& list) {
  std::vector<std::string> ids;
  for (const auto& s : list) ids.push_back(s.id);
  return ids;
}

struct MachineBench : testing::StateBench {
  // Plants one kept program, so that an empty list after a command proves the command cleared it.
  // It has to be called again after each step that clears the list.
  void some_gcode() { inner().generated.push_back(GeneratedSheet{.gcode = "G0", .file_name = "a.nc"}); }
};

TEST(MachineCommands, AddSwitchAndRemoveKeepTheFilesAndTheStateInStep) {
  MachineBench bench;
  auto first = add_machine(*bench.state, shop_machine("first", "First"));
  ASSERT_TRUE(first) << first.error().message;
  // A first save replaces nothing, so there is no backup yet.
  EXPECT_EQ(file_names_of(testing::data_folder_files(bench.data.path())), std::vector<std::string>{"machine.json"});
  EXPECT_EQ(summary_ids(first->machines), std::vector<std::string>{"first"});

  bench.some_gcode();
  auto second = add_machine(*bench.state, shop_machine("second", "Second"));
  ASSERT_TRUE(second);
  // The new machine takes over machine.json, the former one moves to machines/first.json, and the
  // overwritten file leaves a backup.
  EXPECT_EQ(file_names_of(testing::data_folder_files(bench.data.path())),
            (std::vector<std::string>{"machine.json", "machine.json.bak", "machines/first.json"}));
  EXPECT_EQ(second->machine.id, "second");
  EXPECT_EQ(summary_ids(second->machines), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(bench.inner().generated.empty());

  bench.some_gcode();
  // Planted so that the switch has an old problem to clear.
  bench.inner().machine_problem = "old problem";
  auto switched = switch_machine(*bench.state, "first");
  ASSERT_TRUE(switched) << switched.error().message;
  EXPECT_EQ(switched->machine.id, "first");
  EXPECT_TRUE(fs::exists(bench.data.path() / "machines" / "second.json"));
  // The machine now in use must leave machines/, or it would be stored in two places.
  EXPECT_FALSE(fs::exists(bench.data.path() / "machines" / "first.json"));
  EXPECT_TRUE(bench.inner().generated.empty());
  EXPECT_FALSE(bench.inner().machine_problem);
  // The list in the state holds only the other machines; the answers add the one in use.
  ASSERT_EQ(bench.inner().machines.size(), 1u);
  EXPECT_EQ(bench.inner().machines[0].id, "second");

  // The same id: the list as it is, nothing written.
  const auto before = testing::data_folder_files(bench.data.path());
  auto same = switch_machine(*bench.state, "first");
  ASSERT_TRUE(same);
  EXPECT_EQ(summary_ids(same->machines), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(testing::data_folder_files(bench.data.path()), before);

  bench.some_gcode();
  auto removed = remove_machine(*bench.state, "second");
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(summary_ids(*removed), std::vector<std::string>{"first"});
  EXPECT_TRUE(fs::exists(bench.data.path() / "machines" / "second.json.bak"));
  EXPECT_FALSE(bench.inner().generated.empty());  // the machine in use did not change

  // The backup is never read again.
  AppInner fresh;
  // Only the machine in use is handed over, so anything else in the list would have to come from
  // the scan. The folder now holds second.json.bak but no machine file to load.
  fresh.machine = bench.inner().machine;
  scan_machine_files(fresh, bench.data.path());
  EXPECT_TRUE(fresh.machines.empty());
}

TEST(MachineCommands, RefusalsTouchNoFile) {
  MachineBench bench;
  // With no machine set up, the switch answers this before it matters whether the id exists.
  auto none = switch_machine(*bench.state, "first");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), (AppError{"Set up a machine first.", ErrorKind::Invalid}));

  ASSERT_TRUE(add_machine(*bench.state, shop_machine("first", "First")));
  ASSERT_TRUE(add_machine(*bench.state, shop_machine("second", "Second")));
  const auto before = testing::data_folder_files(bench.data.path());
  // The first three are not fit to be file names: "../machine" joined to machines/ with .json
  // added would point at machine.json itself. "nope" is well formed but unknown. All four get the
  // same answer.
  for (const char* id : {"a/b", "../machine", "-x", "nope"}) {
    SCOPED_TRACE(id);
    const AppError no_machine{fmt::format("There's no other machine with the id {}.", id), ErrorKind::Invalid};
    auto removed = remove_machine(*bench.state, id);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), no_machine);
    auto switched = switch_machine(*bench.state, id);
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error(), no_machine);
  }
  // The machine added last is the one in use, here "second".
  auto in_use = remove_machine(*bench.state, "second");
  ASSERT_FALSE(in_use);
  EXPECT_EQ(in_use.error(),
            (AppError{"Switch to another machine first: Torvane keeps the one in use.", ErrorKind::Invalid}));

  // Set directly in the state: a PIN exists and admin mode was not unlocked, so settings are
  // locked.
  bench.inner().has_pin = true;
  EXPECT_EQ(add_machine(*bench.state, shop_machine("third", "Third")).error().kind, ErrorKind::Locked);
  EXPECT_EQ(remove_machine(*bench.state, "first").error().kind, ErrorKind::Locked);
  EXPECT_EQ(testing::data_folder_files(bench.data.path()), before);
  // Switching is no settings change: the lock does not hold it.
  EXPECT_TRUE(switch_machine(*bench.state, "first"));
}

TEST(MachineCommands, ALibraryIdIsReplacedWhenAdding) {
  MachineBench bench;
  core::MachineProfile library = shop_machine("", "Shop Plasma");
  // The profile carries an id from the built-in library. The saved machine must get its own, made
  // from the name: "Shop Plasma" gives the start "shop-plasma-", and the test leaves the rest
  // open.
  library.id = core::builtin_profiles_for_process(core::Process::Plasma).at(0).id;
  auto added = add_machine(*bench.state, library);
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->machine.id.starts_with("shop-plasma-")) << added->machine.id;
}

TEST(MachineCommands, ABrokenMachineFileIsLoggedOnceAndStays) {
  MachineBench bench;
  ASSERT_TRUE(add_machine(*bench.state, shop_machine("first", "First")));
  fs::create_directories(bench.data.path() / "machines");
  // The stream is a temporary, so the file is written out and closed by the end of this line,
  // before a command scans the folder. The text stops in the middle of an object and cannot be
  // parsed.
  std::ofstream(bench.data.path() / "machines" / "broken.json") << "{\"schema\": 3,";
  // Capturing starts after the first add, so the count below covers the second add alone.
  testing::LogCapture log;
  auto list = add_machine(*bench.state, shop_machine("second", "Second"));
  ASSERT_TRUE(list);
  EXPECT_EQ(summary_ids(list->machines), (std::vector<std::string>{"first", "second"}));
  const auto lines = log.lines();
  // Compares only the start of the line, so the parser's own wording may differ.
  const auto skipped = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("WARN torvane_app::state: skipped a machine file problem=\"broken.json isn't valid");
  });
  EXPECT_EQ(skipped, 1) << ::testing::PrintToString(lines);
  EXPECT_TRUE(fs::exists(bench.data.path() / "machines" / "broken.json"));
}

TEST(AdoptCompanyMachine, KeepsThisComputersTableFolderOnly) {
  const fs::path company_folder = "/mnt/company/jobs";
  const fs::path ours = "/mnt/table/ours";
  const fs::path saved_folder = "/mnt/table/saved";
  struct Case {
    const char* what;
    bool in_use;               // a machine "local" is in use
    bool in_use_is_company;    // ... with the company machine's id
    bool saved_copy;           // a saved machine has the company machine's id
    std::optional<fs::path> expected;
  } cases[] = {
      {"a: nothing in use", false, false, false, std::nullopt},
      {"b: the machine in use", true, true, false, ours},
      {"c: a saved copy", true, false, true, saved_folder},
      {"d: new to this computer", true, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MachineBench bench;
    // The saved copy is added before the local machine on purpose: adding "local" afterwards
    // pushes "shared" out of use and into machines/. The other way round, "shared" would be in use
    // and case c would turn into case b.
    if (c.saved_copy) {
      core::MachineProfile copy = shop_machine("shared", "Shared old");
      copy.hot_folder = saved_folder;
      ASSERT_TRUE(add_machine(*bench.state, copy));
    }
    if (c.in_use) {
      core::MachineProfile local = shop_machine(c.in_use_is_company ? "shared" : "local", "Local");
      local.hot_folder = ours;
      ASSERT_TRUE(add_machine(*bench.state, local));
    }
    bench.some_gcode();
    core::MachineProfile company = shop_machine("shared", "Shared");
    // A folder that appears in no expected value: if the company's path were taken over, all four
    // cases would fail.
    company.hot_folder = company_folder;
    auto adopted = adopt_company_machine(*bench.state, company);
    ASSERT_TRUE(adopted) << adopted.error().message;
    EXPECT_EQ(adopted->id, "shared");
    EXPECT_EQ(adopted->name, "Shared");
    EXPECT_EQ(adopted->hot_folder, c.expected);
    ASSERT_TRUE(bench.inner().machine);
    EXPECT_EQ(bench.inner().machine->hot_folder, c.expected);
    EXPECT_TRUE(bench.inner().generated.empty());
    // The company machine is now in use, so a saved copy with its id must be gone. In case c that
    // copy did exist before.
    EXPECT_FALSE(fs::exists(bench.data.path() / "machines" / "shared.json"));
    // A machine in use with another id is kept among the saved ones; in case b it is replaced by
    // the company machine instead.
    if (c.in_use && !c.in_use_is_company) {
      EXPECT_TRUE(fs::exists(bench.data.path() / "machines" / "local.json"));
    }
  }
}

TEST(MachineListForUi, TheMachineInUseLeadsEqualNamesAndOrderFollowsPythonLower) {
  AppInner inner;
  inner.machine = shop_machine("in-use", "alpha");
  inner.machines = {shop_machine("a", "Alpha"), shop_machine("b", "beta")};
  // "alpha" and "Alpha" are equal once lowered, so the machine in use goes before the saved one.
  EXPECT_EQ(summary_ids(machine_list_for_ui(inner)), (std::vector<std::string>{"in-use", "a", "b"}));

  // python3: sorted(names, key=lambda n: n.lower().encode()), stable, the
  // machine in use first among equals. The saved machines come in that order
  // from the store.
  struct Case {
    std::string in_use;
    std::vector<std::string> saved;  // in the store's order
    std::vector<std::string> expected;
  } cases[] = {
      {"Zeta", {"alpha", "beta"}, {"alpha", "beta", "Zeta"}},
      {"STRASSE", {"İron", "Straße", "ΣIGMA"}, {"İron", "STRASSE", "Straße", "ΣIGMA"}},
      {"ΟΔΟΣ", {"iron", "οδοσ", "ς"}, {"iron", "ΟΔΟΣ", "οδοσ", "ς"}},
      {"σigma", {"ς", "ΣIGMA"}, {"ς", "σigma", "ΣIGMA"}},
  };
  // Lowering is not case folding: "straße" keeps its ß, whose first byte is above "s", so
  // "strasse" comes first. A capital sigma at the end of a word lowers to ς, which sorts before σ,
  // so "ΟΔΟΣ" comes before "οδοσ". "ΣIGMA" lowers to the same text as "σigma", and there the
  // machine in use leads.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in_use);
    AppInner list;
    list.machine = shop_machine("in-use", c.in_use);
    // The saved machines share one id because only the names are compared.
    for (const auto& name : c.saved) list.machines.push_back(shop_machine("s", name));
    std::vector<std::string> names;
    for (const auto& s : machine_list_for_ui(list)) names.push_back(s.name);
    EXPECT_EQ(names, c.expected);
  }
}

}  // namespace
}  // namespace torvane::app
