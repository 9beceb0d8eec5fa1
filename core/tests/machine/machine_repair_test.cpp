/*
 * Runs the startup repair against a throwaway folder: a test stores a profile as machine.json,
 * calls the repair, then checks the returned profile as well as the files left on disk. Reading
 * the folder back matters, because a repair that changes something must save it and keep the old
 * text in machine.json.bak, while one with nothing to change must leave the folder alone. The last
 * tests cover the copy of a former data folder to its new place, which is built up under a
 * separate adopting name first.
 */
#include "core/machine/machine_repair.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/machine/machine_json.hpp"
#include "core/machine/machine_store.hpp"
#include "core/post/post_config.hpp"
#include "core/tests/store_test_support.hpp"

namespace torvane::core {
namespace {

using namespace torvane::core::testing;

// ASSERT_TRUE leaves only the function it stands in and needs a void return type, so a failed
// write is recorded here and the calling test still runs on. The writer doesn't check the profile,
// which lets a test store a machine with a 0 x 0 bed.
void write_machine(const fs::path& path, const MachineProfile& m) {
  auto text = write_machine_profile_json(m);
  ASSERT_TRUE(text);
  write_text(path, *text);
}

// A stored machine made from a library profile by an older version: the
// library's id with a bed, nothing else changed yet.
MachineProfile stored_from_library(std::string_view id) {
  MachineProfile m = library_profile(id);
  // The library profile has a bed of 0 x 0, which the check refuses. Without a real size the
  // repair would end in an error before it reached the texts.
  m.bed_mm = Bed{800, 800};
  return m;
}

// The result has two levels: the outer one says whether the repair failed, the inner one whether
// there is a machine. Tests that expect both use this helper. When either is absent it records a
// failure and returns an empty profile, so the caller never dereferences a missing value.
MachineProfile repaired(const fs::path& data) {
  auto r = repair_machine_at_startup(data);
  EXPECT_TRUE(r) << (r ? "" : settings_load_error_to_string(r.error()));
  EXPECT_TRUE(r && *r);
  return r && *r ? **r : MachineProfile{};
}

TEST(MachineRepair, NoMachineJsonIsNoMachineAndWritesNothing) {
  TempFolder data;
  auto r = repair_machine_at_startup(data.path());
  ASSERT_TRUE(r);
  // A missing file is a success that holds no machine, so the outer result is true and the inner
  // one is empty.
  EXPECT_FALSE(*r);
  EXPECT_TRUE(tree(data.path()).empty());
}

TEST(MachineRepair, FillsEmptyLibraryTextsOnceAndTheNextStartWritesNothing) {
  TempFolder data;
  const MachineProfile library = library_profile("grbl-mill");
  // Makes sure there are notes to restore. With an empty library list the comparison below would
  // pass even if nothing was filled in.
  ASSERT_EQ(library.setup_notes.size(), 4u);
  MachineProfile old = stored_from_library("grbl-mill");
  old.controller.clear();
  // This text isn't empty and is still replaced: once the empty controller and notes mark the
  // machine as one to fill, the about text comes from the library too.
  old.about = "An older about text.";
  old.setup_notes.clear();
  write_machine(data.path() / "machine.json", old);
  const std::string old_text = read_text(data.path() / "machine.json");

  const MachineProfile first = repaired(data.path());
  EXPECT_EQ(first.controller, "GRBL 1.1");
  EXPECT_EQ(first.about, library.about);
  EXPECT_EQ(first.setup_notes, library.setup_notes);
  // The bed is the user's own value, and the fill must not put the library's 0 x 0 back.
  EXPECT_EQ(first.bed_mm, old.bed_mm);
  auto written = write_machine_profile_json(first);
  ASSERT_TRUE(written);
  EXPECT_EQ(read_text(data.path() / "machine.json"), *written);
  EXPECT_EQ(read_text(data.path() / "machine.json.bak"), old_text);

  // The time stamp shows a rewrite with identical bytes, which comparing the text alone would
  // miss.
  const auto mtime = fs::last_write_time(data.path() / "machine.json");
  const auto before = tree(data.path());
  EXPECT_EQ(repaired(data.path()), first);
  EXPECT_EQ(read_text(data.path() / "machine.json"), *written);
  EXPECT_EQ(fs::last_write_time(data.path() / "machine.json"), mtime);
  EXPECT_EQ(read_text(data.path() / "machine.json.bak"), old_text);
  EXPECT_EQ(tree(data.path()), before);
}

// The id matches the library, but a controller and notes are present, so the texts count as the
// user's own. A missing backup is the sign that nothing was written, since a saved repair leaves
// one.
TEST(MachineRepair, OwnControllerKeepsItsTextsAndNothingIsWritten) {
  TempFolder data;
  MachineProfile own = stored_from_library("grbl-mill");
  own.controller = "GRBL 1.1h on a clone board";
  own.about = "Our router.";
  own.setup_notes = {"Home first."};
  write_machine(data.path() / "machine.json", own);
  EXPECT_EQ(repaired(data.path()), own);
  EXPECT_FALSE(fs::exists(data.path() / "machine.json.bak"));
}

TEST(MachineRepair, NotesUnderTheFormerNameGetTheLibraryWordingBack) {
  TempFolder data;
  const MachineProfile library = library_profile("generic-plasma");
  ASSERT_EQ(library.setup_notes.size(), 2u);
  ASSERT_EQ(library.setup_notes[1], "Torvane already allows for the kerf. Leave cutter compensation off.");
  MachineProfile old = stored_from_library("generic-plasma");
  // Only the second note differs from the library. The list isn't empty, so the fill for missing
  // texts doesn't apply and the old wording has to be recognised by itself.
  old.setup_notes[1] = "Vesk already allows for the kerf. Leave cutter compensation off.";
  write_machine(data.path() / "machine.json", old);

  const MachineProfile fixed = repaired(data.path());
  EXPECT_EQ(fixed.setup_notes, library.setup_notes);
  EXPECT_EQ(fixed.setup_notes[0], "Zero X and Y at the bottom left corner of the sheet.");
  auto reread = read_saved_machine_file(data.path() / "machine.json");
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, fixed);
}

TEST(MachineRepair, AiAssistantAboutIsSavedEmpty) {
  TempFolder data;
  MachineProfile m = valid_machine("shop-table", "Shop table");
  m.about = "Set up with an AI assistant. Torch codes from the manual.";
  write_machine(data.path() / "machine.json", m);
  EXPECT_EQ(repaired(data.path()).about, "");
  // The raw text is parsed here on purpose. read_saved_machine_file clears such an about text
  // while reading, so it would give an empty one even if the repair had never saved it.
  auto reread = load_machine_profile_text(read_text(data.path() / "machine.json"));
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->about, "");
}

// The stored post has to equal the former default as a whole. With decimals set to 5 it counts as
// edited and comes back unchanged, with no backup written.
TEST(MachineRepair, OnlyAnUntouchedFormerDefaultPostIsReplaced) {
  PostConfig changed = former_default_post_config();
  changed.decimals = 5;
  struct Case {
    const char* what;
    PostConfig post;
    PostConfig want;
    bool saved;
  };
  for (const Case& c : {Case{"former default", former_default_post_config(), default_post_config(), true},
                        Case{"5 decimals", changed, changed, false}}) {
    SCOPED_TRACE(c.what);
    TempFolder data;
    MachineProfile m = valid_machine("shop-table", "Shop table");
    m.post = c.post;
    write_machine(data.path() / "machine.json", m);
    const MachineProfile fixed = repaired(data.path());
    EXPECT_EQ(fixed.post, c.want);
    EXPECT_EQ(fs::exists(data.path() / "machine.json.bak"), c.saved);
  }
  const PostConfig now = default_post_config();
  // Pins the present default itself. The loop above only compares against whatever
  // default_post_config returns, so a change to that function would go unnoticed there.
  EXPECT_EQ(now.header, (std::vector<std::string>{"G70", "G90", "M06 T1"}));
  EXPECT_EQ(now.footer, std::vector<std::string>{"M02"});
  EXPECT_EQ(now.file_extension, "gm");
}

// A machine set up from a library post that zeroed Z by G92 and never
// cancelled it gets the cancel the library writes now; an edited footer is
// kept.
TEST(MachineRepair, AFormerLibraryPostLeavingItsOffsetGetsTheCancel) {
  for (const char* id : {"mach3-plasma", "mach4-plasma", "grbl-plasma", "fluidnc-plasma", "langmuir-firecontrol"}) {
    SCOPED_TRACE(id);
    MachineProfile now = stored_from_library(id);
    // The values the user enters at set-up.
    now.post.safe_height_mm = 25;
    // Safe height and probe values differ from shop to shop, so the former post must still be
    // recognised with these set.
    now.post.probe.feed_mm_min = 250;
    now.post.probe.depth_mm = 20;
    MachineProfile former = now;
    // Removes each G92.1 line from the footer, which rebuilds the former post from the present
    // one. The assertion after it proves that the library footer had such a line to remove.
    std::erase(former.post.footer, std::string("G92.1"));
    ASSERT_NE(former.post.footer, now.post.footer);
    // Lacks the cancel just like the former post, but has one line more. That makes it an edited
    // footer, and it must not gain a G92.1.
    MachineProfile edited = former;
    edited.post.footer.push_back("G90");
    // Three starting points for each library id: the former footer is completed and saved, the
    // edited one is kept, and the present one gets no second cancel. Comparing whole footers also
    // fixes the place where the cancel goes in.
    for (const auto& [stored, want, saved] :
         {std::tuple{former, now.post.footer, true}, std::tuple{edited, edited.post.footer, false},
          std::tuple{now, now.post.footer, false}}) {
      TempFolder data;
      write_machine(data.path() / "machine.json", stored);
      EXPECT_EQ(repaired(data.path()).post.footer, want);
      EXPECT_EQ(fs::exists(data.path() / "machine.json.bak"), saved);
    }
  }
}

// Migration happens in memory only. The caller gets a schema 3 profile while the file keeps its
// older text, and the folder listing shows that no backup was made either.
TEST(MachineRepair, OlderSchemaIsReturnedMigratedButNotWritten) {
  TempFolder data;
  fs::copy_file(fs::path(TORVANE_TEST_DATA) / "machine_store/schema1.json", data.path() / "machine.json");
  const std::string before = read_text(data.path() / "machine.json");
  const MachineProfile m = repaired(data.path());
  EXPECT_EQ(m.schema, 3u);
  EXPECT_EQ(m.id, "shop-plasma-4x8");
  EXPECT_EQ(read_text(data.path() / "machine.json"), before);
  EXPECT_EQ(tree(data.path()), std::vector<std::string>{"machine.json"});
}

TEST(MachineRepair, InvalidMachineIsAnErrorAndNotRepaired) {
  TempFolder data;
  MachineProfile flat = library_profile("grbl-mill");  // bed 0 x 0
  // With no controller and no notes this machine would qualify for the library texts. The
  // unchanged file shows that the problem with the bed stops the repair before anything is saved.
  flat.controller.clear();
  flat.setup_notes.clear();
  write_machine(data.path() / "machine.json", flat);
  const std::string before = read_text(data.path() / "machine.json");
  auto r = repair_machine_at_startup(data.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().path, data.path() / "machine.json");
  EXPECT_TRUE(r.error().error.is<SettingsLoadError::Problems>());
  EXPECT_TRUE(settings_load_error_to_string(r.error()).starts_with("machine.json has settings problems: "));
  EXPECT_EQ(read_text(data.path() / "machine.json"), before);
  EXPECT_EQ(tree(data.path()), std::vector<std::string>{"machine.json"});
}

TEST(MachineRepair, AMachineJsonThatIsNoFileSaysSo) {
  TempFolder data;
  // A folder takes the place of the file. It must be told apart from a missing machine.json, which
  // would be a success without a machine.
  fs::create_directory(data.path() / "machine.json");
  auto r = repair_machine_at_startup(data.path());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().error.is<SettingsLoadError::NotAFile>());
  EXPECT_EQ(settings_load_error_to_string(r.error()), "machine.json isn't a file.");
}

TEST(MachineRepair, FillNeedsTheSameIdAndNoControllerOrNotes) {
  const MachineProfile library = library_profile("grbl-mill");
  MachineProfile other_id = stored_from_library("grbl-mill");
  other_id.id = "grbl-mill-2";
  other_id.controller.clear();
  other_id.setup_notes.clear();
  MachineProfile with_notes = stored_from_library("grbl-mill");
  with_notes.controller.clear();
  with_notes.setup_notes = {"Mine."};
  // Each profile is taken by value, because the fill may change the one it is given, and the copy
  // made before the call is what it is compared with. The first differs from the library's id, the
  // second has a note of its own, and either is enough to refuse.
  for (MachineProfile m : {other_id, with_notes}) {
    const MachineProfile before = m;
    EXPECT_FALSE(fill_missing_texts_from_builtin(m, library));
    EXPECT_EQ(m, before);
  }
}

// --- the former data folder ----------------------------------------------

struct Folders {
  // Must stay the first member: members are initialised in the order they are declared, and the
  // three paths below are built from it.
  TempFolder root;
  fs::path former = root.path() / "com.marrowfield.vesk";
  fs::path data = root.path() / "com.marrowfield.torvane";
  // Never passed to the adoption. The tests expect it to derive this name from the data folder by
  // adding ".adopting".
  fs::path adopting = root.path() / "com.marrowfield.torvane.adopting";
};

TEST(FormerDataFolder, NestedFolderIsCopiedWholeThroughTheAdoptingFolder) {
  Folders f;
  write_text(f.former / "machine.json", "{\"in use\": true}");
  write_text(f.former / "machines/a.json", "a");
  write_text(f.former / "presets/deep/er/b.json", "b");
  write_text(f.former / "run.sh", "#!/bin/sh\n");
  // The mode is set explicitly, so the later check doesn't depend on the permissions a new file
  // happens to get.
  fs::permissions(f.former / "run.sh", fs::perms::owner_all);
  fs::create_symlink(f.former / "machines/a.json", f.former / "linked.json");
  const auto before = tree(f.former);

  auto adopted = adopt_former_data_folder(f.former, f.data);
  ASSERT_TRUE(adopted) << adopted.error().message();
  EXPECT_TRUE(*adopted);
  EXPECT_EQ(tree(f.data), before);
  // The working folder must be gone once the copy is complete, so one that is still there means an
  // adoption that didn't finish.
  EXPECT_FALSE(fs::exists(f.adopting));
  EXPECT_EQ(read_text(f.data / "presets/deep/er/b.json"), "b");
  EXPECT_EQ(fs::status(f.data / "run.sh").permissions() & fs::perms::all, fs::perms::owner_all);
  // The link arrives as a plain copy of the file it points at.
  EXPECT_FALSE(fs::is_symlink(f.data / "linked.json"));
  EXPECT_EQ(read_text(f.data / "linked.json"), "a");
  // The former folder is left as it was.
  EXPECT_EQ(tree(f.former), before);
  EXPECT_TRUE(fs::is_symlink(f.former / "linked.json"));
}

// A link to a file is copied as a file, but a link to a folder is an error that names the link.
// The data folder isn't created, so a partial copy is never taken for the real data.
TEST(FormerDataFolder, LinkToAFolderStopsTheCopyAndLeavesTheAdoptingFolder) {
  Folders f;
  write_text(f.former / "presets/b.json", "b");
  fs::create_directory_symlink(f.former / "presets", f.former / "linked");
  auto adopted = adopt_former_data_folder(f.former, f.data);
  ASSERT_FALSE(adopted);
  EXPECT_EQ(adopted.error().path, f.former / "linked");
  EXPECT_TRUE(fs::is_directory(f.adopting));
  EXPECT_FALSE(fs::exists(f.data));
}

TEST(FormerDataFolder, ExistingDataOrMissingFormerFolderDoesNothing) {
  {
    Folders f;
    write_text(f.former / "machine.json", "{}");
    fs::create_directory(f.data);
    auto adopted = adopt_former_data_folder(f.former, f.data);
    ASSERT_TRUE(adopted);
    EXPECT_FALSE(*adopted);
    // Even an empty data folder counts as existing, so the former machine.json isn't copied into
    // it.
    EXPECT_TRUE(fs::is_empty(f.data));
    EXPECT_FALSE(fs::exists(f.adopting));
  }
  {
    Folders f;
    write_text(f.former / "machine.json", "{}");
    // What counts is that something has the name. A plain file there also stops the adoption,
    // without an error.
    write_text(f.data, "a file in the data folder's place");
    auto adopted = adopt_former_data_folder(f.former, f.data);
    ASSERT_TRUE(adopted);
    EXPECT_FALSE(*adopted);
    EXPECT_FALSE(fs::exists(f.adopting));
  }
  {
    Folders f;
    auto adopted = adopt_former_data_folder(f.former, f.data);
    ASSERT_TRUE(adopted);
    EXPECT_FALSE(*adopted);
    // With nothing to adopt, neither the data folder nor the adopting folder may be created.
    EXPECT_TRUE(tree(f.root.path()).empty());
  }
}

}  // namespace
}  // namespace torvane::core
