/*
 * Exercises the store that keeps the machine in use in machine.json and the others as one file per
 * id in the machines folder. Adding or switching files the former machine under its own id and
 * writes the new one to machine.json; removing turns a saved file into a .bak. Most tests compare
 * the complete folder listing, so a stray or missing file fails them as well as wrong content. The
 * listing tests then cover which files count as machines, which are skipped with a reason, and how
 * the result is sorted.
 */
#include "core/machine/machine_store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/files/errors.hpp"
#include "core/machine/machine_json.hpp"
#include "core/tests/store_test_support.hpp"

namespace torvane::core {
namespace {

using namespace torvane::core::testing;

// Puts a profile straight into a file, past the store's own checks. Tests use it to set up states
// that adding a machine would refuse or alter, such as a taken id or a 0 x 0 bed.
void write_machine(const fs::path& path, const MachineProfile& m) {
  auto text = write_machine_profile_json(m);
  ASSERT_TRUE(text);
  write_text(path, *text);
}

// Keeps the order of the machines, so comparing the result checks the order of a listing along
// with its content.
std::vector<std::string> ids_of(const std::vector<MachineProfile>& machines) {
  std::vector<std::string> ids;
  for (const auto& m : machines) ids.push_back(m.id);
  return ids;
}

// Names can tell two profiles with the same id apart, which ids_of can't.
std::vector<std::string> names_of(const std::vector<MachineProfile>& machines) {
  std::vector<std::string> names;
  for (const auto& m : machines) names.push_back(m.name);
  return names;
}

// --- adding --------------------------------------------------------------

TEST(MachineStoreAdd, WithNoMachineInUseWritesOnlyMachineJson) {
  TempFolder data;
  // A null pointer means that no machine is in use. There is nothing to file away then, so not
  // even the machines folder is made.
  auto added = add_saved_machine(data.path(), nullptr, {}, valid_machine("shop-plasma", "Shop plasma"));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->id, "shop-plasma");
  EXPECT_EQ(tree(data.path()), std::vector<std::string>{"machine.json"});
  auto text = write_machine_profile_json(*added);
  ASSERT_TRUE(text);
  EXPECT_EQ(read_text(data.path() / "machine.json"), *text);
}

TEST(MachineStoreAdd, TakenOrEmptyIdsGetAFreshIdFromTheName) {
  const MachineProfile in_use = valid_machine("old-table", "Old table");
  // This machine is only passed in and has no file in the folder, so the clash with its id has to
  // be found from the argument.
  const std::vector<MachineProfile> saved{valid_machine("spare-table", "Spare table")};
  struct Case {
    std::string id;
    bool kept;
  };
  // An empty id, the id in use and the id of a saved machine are each replaced without an error.
  // Only the free one is kept.
  for (const Case& c : {Case{"", false}, Case{"old-table", false}, Case{"spare-table", false}, Case{"new-table", true}}) {
    SCOPED_TRACE(c.id);
    TempFolder data;
    auto added = add_saved_machine(data.path(), &in_use, saved, valid_machine(c.id, "Big Plasma #2"));
    ASSERT_TRUE(added) << fmt_core_error(added.error());
    if (c.kept) {
      EXPECT_EQ(added->id, c.id);
    } else {
      EXPECT_TRUE(added->id.starts_with("big-plasma-2-")) << added->id;
      // The name "Big Plasma #2" becomes big-plasma-2: lower case, with the space and # together
      // giving a single dash. Another dash and four characters follow, so the id has 13 + 4 = 17
      // characters. The four aren't compared, as only their number is fixed.
      EXPECT_EQ(added->id.size(), std::string("big-plasma-2-").size() + 4);
    }
    // The former machine in use is filed under its own id, the new one is in use.
    EXPECT_EQ(tree(data.path()), (std::vector<std::string>{"machine.json", "machines", "machines/old-table.json"}));
    auto reread = read_saved_machine_file(data.path() / "machine.json");
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->id, added->id);
    auto filed = read_saved_machine_file(data.path() / "machines/old-table.json");
    ASSERT_TRUE(filed);
    EXPECT_EQ(*filed, in_use);
  }
}

TEST(MachineStoreAdd, InvalidMachineWritesNothing) {
  TempFolder data;
  const MachineProfile in_use = valid_machine("old-table", "Old table");
  MachineProfile bad = valid_machine("new-table", "New table");
  // The check has to come before any write. If the machine in use were filed first, the refused
  // add would leave machines/old-table.json behind.
  bad.bed_mm = Bed{0, 0};
  auto added = add_saved_machine(data.path(), &in_use, {}, bad);
  ASSERT_FALSE(added);
  // get returns null when the error is of another kind, so it is tested before the list is read.
  const auto* problems = added.error().get<CoreError::Problems>();
  ASSERT_NE(problems, nullptr);
  ASSERT_FALSE(problems->problems.problems.empty());
  EXPECT_EQ(problems->problems.problems[0].path, "bed_mm");
  EXPECT_TRUE(tree(data.path()).empty());
}

// --- switching and removing ------------------------------------------------

TEST(MachineStoreSwitch, ToTheMachineInUseReturnsACopyAndWritesNothing) {
  TempFolder data;
  const MachineProfile in_use = valid_machine("old-table", "Old table");
  // The folder is empty at this point, so the answer comes from the profile passed in and not from
  // a file.
  auto switched = switch_machine_in_use(data.path(), in_use, "old-table");
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->machine, in_use);
  EXPECT_FALSE(switched->leftover);
  EXPECT_TRUE(tree(data.path()).empty());
}

TEST(MachineStoreSwitch, ToAMissingIdIsNoMachine) {
  TempFolder data;
  // The id is looked up before the machine in use is filed, otherwise the failed switch would
  // leave a file for old-table.
  auto switched = switch_machine_in_use(data.path(), valid_machine("old-table", "Old table"), "nope");
  ASSERT_FALSE(switched);
  EXPECT_EQ(fmt_core_error(switched.error()), "There's no other machine with the id nope.");
  EXPECT_TRUE(tree(data.path()).empty());
}

TEST(MachineStoreSwitch, SwapsAndSwitchingBackRestoresTheFirstState) {
  TempFolder data;
  const MachineProfile a = valid_machine("table-a", "Table A");
  const MachineProfile b = valid_machine("table-b", "Table B");
  // Two adds build the starting state. Table B is in use at first, and adding Table A moves it to
  // machines/table-b.json and puts A into machine.json.
  ASSERT_TRUE(add_saved_machine(data.path(), nullptr, {}, b));
  ASSERT_TRUE(add_saved_machine(data.path(), &b, {}, a));
  const std::string a_text = read_text(data.path() / "machine.json");
  const std::string b_text = read_text(data.path() / "machines/table-b.json");

  auto to_b = switch_machine_in_use(data.path(), a, "table-b");
  ASSERT_TRUE(to_b) << fmt_core_error(to_b.error());
  EXPECT_FALSE(to_b->leftover);
  EXPECT_EQ(to_b->machine, b);
  EXPECT_EQ(read_text(data.path() / "machine.json"), b_text);
  // The text that was in machine.json is kept twice after a switch: as its backup, and as the
  // saved file of the machine that was in use.
  EXPECT_EQ(read_text(data.path() / "machine.json.bak"), a_text);
  EXPECT_EQ(read_text(data.path() / "machines/table-a.json"), a_text);
  // The chosen machine moves rather than being copied. Its saved file would otherwise stay as a
  // second copy of the machine in use.
  EXPECT_FALSE(fs::exists(data.path() / "machines/table-b.json"));

  auto to_a = switch_machine_in_use(data.path(), to_b->machine, "table-a");
  ASSERT_TRUE(to_a) << fmt_core_error(to_a.error());
  EXPECT_EQ(to_a->machine, a);
  EXPECT_EQ(read_text(data.path() / "machine.json"), a_text);
  EXPECT_EQ(read_text(data.path() / "machines/table-b.json"), b_text);
  // There is one backup, and each switch overwrites it. After the way to B it held A, and after
  // the way back it holds B.
  EXPECT_EQ(read_text(data.path() / "machine.json.bak"), b_text);
  EXPECT_EQ(tree(data.path()),
            (std::vector<std::string>{"machine.json", "machine.json.bak", "machines", "machines/table-b.json"}));
}

TEST(MachineStoreSwitch, TheChosenMachineComesBackAsRead) {
  TempFolder data;
  const MachineProfile a = valid_machine("table-a", "Table A");
  MachineProfile b = valid_machine("table-b", "Table B");
  // Reading a saved machine clears an about text that starts this way. The switch must return and
  // store that cleaned profile, so the caller's copy and machine.json agree.
  b.about = "Set up with an AI assistant. It asked about the torch.";
  write_machine(saved_machine_path(data.path(), "table-b"), b);
  auto switched = switch_machine_in_use(data.path(), a, "table-b");
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->machine.about, "");
  auto in_use = read_saved_machine_file(data.path() / "machine.json");
  ASSERT_TRUE(in_use);
  EXPECT_EQ(*in_use, switched->machine);
}

TEST(MachineStoreRemove, SecondRemoveIsNoMachineAndTheFirstBackupStays) {
  TempFolder data;
  const MachineProfile spare = valid_machine("spare", "Spare");
  write_machine(saved_machine_path(data.path(), "spare"), spare);
  const std::string text = read_text(saved_machine_path(data.path(), "spare"));
  ASSERT_TRUE(remove_saved_machine_file(data.path(), "spare"));
  // The file is already gone, so the second call must fail before it touches spare.json.bak, the
  // one remaining copy.
  auto again = remove_saved_machine_file(data.path(), "spare");
  ASSERT_FALSE(again);
  EXPECT_EQ(fmt_core_error(again.error()), "There's no other machine with the id spare.");
  EXPECT_EQ(tree(data.path()), (std::vector<std::string>{"machines", "machines/spare.json.bak"}));
  EXPECT_EQ(read_text(data.path() / "machines/spare.json.bak"), text);
}

// Ids from sync or setup records reach the store too: one that is no plain
// id never becomes a path, even where a file would be found there.
TEST(MachineStoreIds, OutsideIdsAreNoMachineAndTouchNothing) {
  TempFolder data;
  const MachineProfile in_use = valid_machine("table-a", "Table A");
  // Both ids below would lead to a real file if they were joined to the machines folder:
  // "../machine" to this machine.json and "a/b" to machines/a/b.json. The refusal therefore can't
  // come from a file that just isn't there.
  write_machine(data.path() / "machine.json", in_use);
  write_machine(data.path() / "machines/a/b.json", valid_machine("b", "B"));
  const auto before = tree(data.path());
  for (const char* id : {"../machine", "a/b"}) {
    SCOPED_TRACE(id);
    auto removed = remove_saved_machine_file(data.path(), id);
    ASSERT_FALSE(removed);
    EXPECT_EQ(fmt_core_error(removed.error()), fmt::format("There's no other machine with the id {}.", id));
    auto switched = switch_machine_in_use(data.path(), in_use, id);
    ASSERT_FALSE(switched);
    EXPECT_TRUE(switched.error().is<CoreError::NoMachine>());
  }
  EXPECT_EQ(tree(data.path()), before);
}

TEST(MachineStoreSwitch, AFailedDeleteAfterMachineJsonWasWrittenStillSwitches) {
  TempFolder data;
  const MachineProfile a = valid_machine("table-a", "Table A");
  const MachineProfile b = valid_machine("table-b", "Table B");
  write_machine(data.path() / "machine.json", a);
  write_machine(saved_machine_path(data.path(), "table-b"), b);
  // Stands in for the store's way of deleting files and refuses each request, so a delete can fail
  // without touching real permissions.
  const FileRemover refuse = [](const fs::path& p) -> expected<void, base::FileError> {
    return unexpected(file_error(p, std::make_error_code(std::errc::permission_denied)));
  };
  auto switched = switch_machine_in_use(data.path(), a, "table-b", refuse);
  ASSERT_TRUE(switched) << fmt_core_error(switched.error());
  EXPECT_EQ(switched->machine, b);
  // The new machine.json is written before the old saved file is deleted. A failure at that point
  // can't undo the switch, so the call succeeds and reports the file left behind with its reason.
  ASSERT_TRUE(switched->leftover);
  EXPECT_EQ(switched->leftover->path, saved_machine_path(data.path(), "table-b"));
  EXPECT_EQ(switched->leftover->code, std::errc::permission_denied);
  auto in_use = read_saved_machine_file(data.path() / "machine.json");
  ASSERT_TRUE(in_use);
  EXPECT_EQ(*in_use, b);
  // The leftover copy carries the id in use, so the listing hides it.
  auto listing = list_saved_machines(data.path(), std::string_view("table-b"));
  EXPECT_EQ(ids_of(listing.machines), std::vector<std::string>{"table-a"});
  EXPECT_TRUE(listing.skipped.empty());
}

// --- listing -------------------------------------------------------------

TEST(MachineStoreList, KeepsJsonFilesOnlyFirstIdWinsInUseHiddenBrokenSkipped) {
  TempFolder data;
  const fs::path dir = data.path() / "machines";
  // The extension is matched without regard to case, so .JSON is kept.
  write_machine(dir / "Upper.JSON", valid_machine("upper", "Upper"));
  write_machine(dir / "notes.txt", valid_machine("txt", "Txt"));
  // A name that is only ".json" has no extension in std::filesystem: the whole name counts as the
  // stem.
  write_machine(dir / ".json", valid_machine("dot", "Dot"));
  write_machine(dir / "a.json5", valid_machine("five", "Five"));
  // x.json is a folder here. Its name fits, but only files count, and the search doesn't go down
  // into it either.
  write_machine(dir / "x.json" / "inner.json", valid_machine("inner", "Inner"));
  write_machine(data.path() / "elsewhere.json", valid_machine("linked", "Linked"));
  fs::create_symlink(data.path() / "elsewhere.json", dir / "link.json");
  // Both files carry the id dup. They are read in path order, so dup-1.json wins and the second is
  // dropped without being reported as skipped.
  write_machine(dir / "dup-1.json", valid_machine("dup", "Dup first"));
  write_machine(dir / "dup-2.json", valid_machine("dup", "Dup second"));
  write_machine(dir / "current.json", valid_machine("current", "Current"));
  write_text(dir / "broken.json", "{\"schema\": 3,");

  // Paths sort by character value, so the capital U comes before every lower-case name.
  EXPECT_EQ(list_json_files(dir),
            (std::vector<fs::path>{dir / "Upper.JSON", dir / "broken.json", dir / "current.json", dir / "dup-1.json",
                                   dir / "dup-2.json", dir / "link.json"}));
  auto listing = list_saved_machines(data.path(), std::string_view("current"));
  // The machines are sorted by name and not by path, which moves Upper from first to last. The
  // machine with the id current is left out, as it is the one in use.
  EXPECT_EQ(names_of(listing.machines), (std::vector<std::string>{"Dup first", "Linked", "Upper"}));
  ASSERT_EQ(listing.skipped.size(), 1u);
  EXPECT_EQ(listing.skipped[0].path, dir / "broken.json");
  const std::string text = settings_load_error_to_string(listing.skipped[0]);
  // Only the start and the closing bracket are compared, because the words between them come from
  // the parser.
  EXPECT_TRUE(text.starts_with("broken.json isn't valid settings JSON (")) << text;
  EXPECT_TRUE(text.ends_with(")")) << text;
}

TEST(MachineStoreList, MissingFolderIsEmpty) {
  TempFolder data;
  EXPECT_TRUE(list_json_files(data.path() / "machines").empty());
  // A folder that was never made is the normal state with a single machine, so it gives an empty
  // listing and no skipped entry.
  auto listing = list_saved_machines(data.path(), std::nullopt);
  EXPECT_TRUE(listing.machines.empty());
  EXPECT_TRUE(listing.skipped.empty());
}

TEST(MachineStoreList, UnreadableOrInvalidFilesAreSkippedWithTheirReasons) {
  TempFolder data;
  const fs::path dir = data.path() / "machines";
  MachineProfile flat = valid_machine("flat", "Flat");
  flat.bed_mm = Bed{0, 0};
  write_machine(dir / "flat.json", flat);
  // The byte E9 would start a three-byte sequence in UTF-8, but a quote follows it, so the file
  // fails as text before its JSON matters.
  write_text(dir / "latin1.json", "{\"schema\": 3, \"id\": \"caf\xe9\"}");
  write_machine(dir / "ok.json", valid_machine("ok", "Ok"));
  auto listing = list_saved_machines(data.path(), std::nullopt);
  EXPECT_EQ(ids_of(listing.machines), std::vector<std::string>{"ok"});
  // Skipped files keep path order, so flat.json is at index 0 and latin1.json at index 1.
  ASSERT_EQ(listing.skipped.size(), 2u);
  EXPECT_TRUE(listing.skipped[0].error.is<SettingsLoadError::Problems>());
  EXPECT_EQ(settings_load_error_to_string(listing.skipped[1]),
            "latin1.json isn't valid settings JSON (the file isn't UTF-8 text)");
}

TEST(MachineStoreList, SortsByLowerCasedNameStableOnPathOrder) {
  struct Case {
    std::vector<std::string> names_by_path;
    std::vector<std::string> want;
  };
  // Alpha and alpha are equal once lower-cased, so their order has to come from the files. The
  // first two cases hold the same names in opposite path order and expect opposite results, which
  // an unstable sort or a tie-break on the original spelling would get wrong.
  const std::vector<Case> cases{
      {{"Alpha", "alpha", "beta"}, {"Alpha", "alpha", "beta"}},
      {{"alpha", "Alpha", "beta"}, {"alpha", "Alpha", "beta"}},
      {{"beta", "Alpha", "alpha"}, {"Alpha", "alpha", "beta"}},
      // Full lower-case mapping: İ gives i and a combining dot, a final
      // capital sigma the final sigma, and ß stays (no folding to ss). Each
      // pair is laid out in the opposite path order, so a simple or ASCII
      // mapping, which would make the pair equal, keeps the wrong order.
      {{"İzmir", "Izmir", "Straße", "STRASSE", "οδοσ", "ΟΔΟΣ"},
       {"Izmir", "İzmir", "STRASSE", "Straße", "ΟΔΟΣ", "οδοσ"}},
  };
  for (const Case& c : cases) {
    TempFolder data;
    // The index goes into the file name, so m0.json, m1.json and so on give the path order of the
    // case. This holds up to ten names, as m10 would sort before m2.
    for (std::size_t i = 0; i < c.names_by_path.size(); ++i)
      write_machine(saved_machine_path(data.path(), fmt::format("m{}", i)),
                    valid_machine(fmt::format("m{}", i), c.names_by_path[i]));
    EXPECT_EQ(names_of(list_saved_machines(data.path(), std::nullopt).machines), c.want);
  }
}

TEST(MachineStoreRead, AiAssistantAboutIsClearedOnlyForTheExactPrefix) {
  TempFolder data;
  struct Case {
    std::string about;
    std::string want;
  };
  // The prefix is matched with its case and its final full stop. A small s at the start or a
  // missing stop leaves the text as it was.
  for (const Case& c : {Case{"Set up with an AI assistant.", ""},
                        Case{"Set up with an AI assistant. Check the torch codes.", ""},
                        Case{"set up with an AI assistant.", "set up with an AI assistant."},
                        Case{"Set up with an AI assistant", "Set up with an AI assistant"}}) {
    MachineProfile m = valid_machine("m", "M");
    m.about = c.about;
    write_machine(data.path() / "m.json", m);
    auto read = read_saved_machine_file(data.path() / "m.json");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->about, c.want);
    // Clearing happens only in the profile that is returned. Reading must not write, so the file
    // still holds the full text.
    EXPECT_NE(read_text(data.path() / "m.json").find(c.about), std::string::npos);
  }
}

}  // namespace
}  // namespace torvane::core
