/*
 * Checks how presets are listed, ordered, saved, deleted, given a machine, looked up by ID and
 * compared as cuts. The tests that touch disk each work in their own temporary data folder, place
 * files under its "presets" folder either directly or through the save call, and then judge the
 * result by listing again, by reading the raw text or by comparing the folder tree. The ordering,
 * lookup and same-cut tests at the value level need no files. All presets start from one JSON
 * fixture, so a change to that fixture reaches nearly every test here.
 */
#include "core/preset/preset_store.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <string>
#include <vector>

#include "core/files/errors.hpp"
#include "core/preset/preset_json.hpp"
#include "core/tests/store_test_support.hpp"

namespace torvane::core {
namespace {

using namespace torvane::core::testing;

// Fields without a parameter keep their fixture value, and some tests lean on that: the machine
// test expects "table-1" without setting it. The ID isn't checked here, so callers can build
// presets that saving must refuse. The load check is EXPECT_TRUE because ASSERT_TRUE can't be used
// in a function that returns a value; a failed load is reported and the test goes on with a
// default preset.
ProcessPreset preset(std::string id, std::string material = "Mild steel", double thickness = 6.0,
                     std::uint16_t amps = 45, std::string name = "Cut") {
  auto p = load_preset_text(read_text(fs::path(TORVANE_TEST_DATA) / "preset_store/plasma.json"));
  EXPECT_TRUE(p);
  ProcessPreset r = p ? *p : ProcessPreset{};
  r.id = std::move(id);
  r.material = std::move(material);
  r.thickness_mm = thickness;
  r.amps = amps;
  r.name = std::move(name);
  return r;
}

// Goes around save_preset_file, so a test can put an invalid preset on disk, or one whose file
// name doesn't match its ID. The text has the same form as a real save, pretty JSON plus one
// newline.
void write_preset(const fs::path& path, const ProcessPreset& p) { write_text(path, preset_pretty_text(p) + "\n"); }

std::vector<std::string> ids_of(const std::vector<ProcessPreset>& presets) {
  std::vector<std::string> ids;
  for (const auto& p : presets) ids.push_back(p.id);
  return ids;
}

// --- listing -------------------------------------------------------------

TEST(PresetStoreList, RepeatedIdKeepsTheFirstFileByPath) {
  TempFolder data;
  const fs::path dir = data.path() / "presets";
  // The two files differ only in name, which is how the test can tell which one survived.
  write_preset(dir / "a.json", preset("same", "Mild steel", 6, 45, "First"));
  write_preset(dir / "b.json", preset("same", "Mild steel", 6, 45, "Second"));
  auto listing = list_preset_files(data.path());
  ASSERT_EQ(listing.presets.size(), 1u);
  EXPECT_EQ(listing.presets[0].name, "First");
  ASSERT_EQ(listing.skipped.size(), 1u);
  EXPECT_EQ(listing.skipped[0].path, dir / "b.json");
  // The lookup gives a null pointer when the error is of another kind, so it must be asserted
  // before the problems are read.
  const auto* problems = listing.skipped[0].error.get<SettingsLoadError::Problems>();
  ASSERT_NE(problems, nullptr);
  EXPECT_EQ(problems->problems.problems,
            (std::vector<geometry::FieldProblem>{{"id", "It has the same ID as a.json, which Torvane used instead."}}));
  EXPECT_EQ(settings_load_error_to_string(listing.skipped[0]),
            "b.json has settings problems: It has the same ID as a.json, which Torvane used instead.");
}

TEST(PresetStoreList, AnInvalidFirstFileDoesNotClaimItsId) {
  TempFolder data;
  const fs::path dir = data.path() / "presets";
  ProcessPreset bad = preset("same");
  // A zero feed fails validation. If a.json still reserved the ID "same", b.json would be skipped
  // as a repeat and nothing would be listed; instead the only skipped file is a.json, and its
  // first problem names the feed.
  bad.feed_mm_min = 0;
  write_preset(dir / "a.json", bad);
  write_preset(dir / "b.json", preset("same"));
  auto listing = list_preset_files(data.path());
  EXPECT_EQ(ids_of(listing.presets), std::vector<std::string>{"same"});
  ASSERT_EQ(listing.skipped.size(), 1u);
  EXPECT_EQ(listing.skipped[0].path, dir / "a.json");
  const auto* problems = listing.skipped[0].error.get<SettingsLoadError::Problems>();
  ASSERT_NE(problems, nullptr);
  EXPECT_EQ(problems->problems.problems.at(0).path, "feed_mm_min");
}

TEST(PresetStoreList, OnlyJsonFilesAreListedAndAMissingFolderIsEmpty) {
  TempFolder data;
  // The "presets" folder doesn't exist yet, and that counts as an empty listing, not an error.
  auto empty = list_preset_files(data.path());
  EXPECT_TRUE(empty.presets.empty());
  EXPECT_TRUE(empty.skipped.empty());

  const fs::path dir = data.path() / "presets";
  // The extension matches in either case, so x.JSON is listed. Backup, temporary and text files
  // are passed over without a report, and so is ".json", whose whole name is a stem with no
  // extension. The folder y.json is neither read as a file nor searched for inner.json.
  write_preset(dir / "x.JSON", preset("upper"));
  write_preset(dir / "k.json.bak", preset("bak"));
  write_preset(dir / "k.json.tmp", preset("tmp"));
  write_preset(dir / "k.txt", preset("txt"));
  write_preset(dir / ".json", preset("dot"));
  write_preset(dir / "y.json" / "inner.json", preset("inner"));
  write_text(dir / "broken.json", "[");
  auto listing = list_preset_files(data.path());
  EXPECT_EQ(ids_of(listing.presets), std::vector<std::string>{"upper"});
  ASSERT_EQ(listing.skipped.size(), 1u);
  // Only the start is compared, which leaves the parser's own wording in the parentheses free to
  // change.
  EXPECT_TRUE(settings_load_error_to_string(listing.skipped[0]).starts_with("broken.json isn't valid settings JSON ("));
}

// A file whose name differs from its id is listed under the id inside it;
// saving that preset writes "<id>.json" beside the copied-in file.
TEST(PresetStoreList, FileNameAndIdMayDiffer) {
  TempFolder data;
  write_preset(data.path() / "presets/copied-in.json", preset("real-id"));
  auto listing = list_preset_files(data.path());
  ASSERT_EQ(ids_of(listing.presets), std::vector<std::string>{"real-id"});
  ASSERT_TRUE(save_preset_file(data.path(), listing.presets[0]));
  EXPECT_EQ(tree(data.path()), (std::vector<std::string>{"presets", "presets/copied-in.json", "presets/real-id.json"}));
  // Both files now hold the id; the first by path is kept.
  auto again = list_preset_files(data.path());
  // "copied-in.json" comes before "real-id.json", so the older copy is listed and the file just
  // saved is the one skipped.
  EXPECT_EQ(again.presets.size(), 1u);
  EXPECT_EQ(again.skipped.size(), 1u);
}

TEST(PresetStoreList, OrderIsMaterialThicknessAmpsNameThenPath) {
  TempFolder data;
  const fs::path dir = data.path() / "presets";
  // Within mild steel, p3 leads with thickness 3, then p4 with 30 amps against 45. The names
  // decide the rest without regard to case: "A" and "a" tie for p5 and p6, and "b" puts p1 last.
  write_preset(dir / "1.json", preset("p1", "mild steel", 6, 45, "b"));
  write_preset(dir / "2.json", preset("p2", "Aluminum", 6, 45, "a"));
  write_preset(dir / "3.json", preset("p3", "Mild Steel", 3, 45, "c"));
  write_preset(dir / "4.json", preset("p4", "Mild Steel", 6, 30, "d"));
  write_preset(dir / "5.json", preset("p5", "MILD STEEL", 6, 45, "A"));
  write_preset(dir / "6.json", preset("p6", "mild steel", 6, 45, "a"));  // equal to p5 on all keys
  // Lowered, p8 ends in the final sigma U+03C2 and p7 keeps the ordinary sigma U+03C3, so p8 comes
  // first.
  write_preset(dir / "7.json", preset("p7", "σταθμοσ", 1, 45, "x"));
  write_preset(dir / "8.json", preset("p8", "ΣΤΑΘΜΟΣ", 1, 45, "x"));
  write_preset(dir / "9.json", preset("p9", "Iron", 1, 45, "x"));
  // The combining dot U+0307 that follows the i is greater than the r in "iron", so p10 lands
  // after p9.
  write_preset(dir / "10.json", preset("p10", "İron", 1, 45, "x"));
  // The third letter decides: s is U+0073 and ß is U+00DF, so p12 comes before p11.
  write_preset(dir / "11.json", preset("p11", "Maße", 1, 45, "x"));
  write_preset(dir / "12.json", preset("p12", "MASSE", 1, 45, "x"));
  auto listing = list_preset_files(data.path());
  ASSERT_TRUE(listing.skipped.empty());
  // The keys decide everything but p5 and p6, which keep path order. Each
  // non-ASCII pair is laid out against path order ("10.json" before
  // "9.json"), so a simple or folding mapping, under which the pair is
  // equal, would keep the wrong order: İ lowers to i and a combining dot, a
  // final capital sigma to the final sigma, and ß stays ß.
  EXPECT_EQ(ids_of(listing.presets), (std::vector<std::string>{"p2", "p9", "p10", "p12", "p11", "p3", "p4", "p5", "p6",
                                                               "p1", "p8", "p7"}));
}

TEST(PresetStoreCompare, DoublesByTotalOrder) {
  // With == the two zeros would tie and NaN would compare with nothing, which a sort can't work
  // with. The total order gives each a place: -0.0, then 0.0, then NaN. The IDs differ but aren't
  // a sort key.
  const ProcessPreset a = preset("a", "x", -0.0);
  const ProcessPreset b = preset("b", "x", 0.0);
  EXPECT_EQ(compare_presets_for_listing(a, b), std::weak_ordering::less);
  EXPECT_EQ(compare_presets_for_listing(b, b), std::weak_ordering::equivalent);
  EXPECT_EQ(compare_presets_for_listing(preset("c", "x", std::nan("")), b), std::weak_ordering::greater);
}

// --- saving and deleting -------------------------------------------------

TEST(PresetStoreSave, InvalidIdWritesNothing) {
  TempFolder data;
  // An uppercase letter, a space, and a path that would leave the presets folder if it were used
  // as a file name.
  for (const char* id : {"Mild-steel", "mild steel", "../x"}) {
    auto saved = save_preset_file(data.path(), preset(id));
    ASSERT_FALSE(saved);
    EXPECT_EQ(fmt_core_error(saved.error()),
              "Fix these settings first: Use 1 to 64 lowercase letters, digits, and dashes for the ID.");
  }
  // Not even the "presets" folder appears, so the ID is checked before anything is created.
  EXPECT_TRUE(tree(data.path()).empty());
}

TEST(PresetStoreSave, CreatesTheFolderAndKeepsTheOldTextAsBackup) {
  TempFolder data;
  ProcessPreset p = preset("mild-6");
  auto first = save_preset_file(data.path(), p);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, data.path() / "presets/mild-6.json");
  const std::string first_text = read_text(*first);
  EXPECT_EQ(first_text, preset_pretty_text(p) + "\n");
  EXPECT_FALSE(first_text.ends_with("\n\n"));
  EXPECT_EQ(first_text.find('\r'), std::string::npos);

  // The changed feed makes the second text differ from the first, so the backup can be recognised
  // as the earlier version.
  p.feed_mm_min = 1900;
  ASSERT_TRUE(save_preset_file(data.path(), p));
  EXPECT_EQ(read_text(data.path() / "presets/mild-6.json.bak"), first_text);
  // The .bak file must not show up as a second preset, and the preset read back must equal the
  // saved one in full.
  auto listing = list_preset_files(data.path());
  ASSERT_EQ(listing.presets.size(), 1u);
  EXPECT_EQ(listing.presets[0], p);
}

TEST(PresetStoreDelete, RefusesMissingAndOutsideIdsAndKeepsTheFirstBackup) {
  TempFolder data;
  ASSERT_TRUE(save_preset_file(data.path(), preset("mild-6")));
  // These files really exist where "../x" and "a/b" would lead, so a delete that merely joined the
  // ID to the folder would find and remove them. "Mild-6" does the same for file systems that
  // ignore case, where it would reach mild-6.json.
  write_text(data.path() / "x.json", "outside");
  write_text(data.path() / "presets/a/b.json", "nested");
  const auto before = tree(data.path());
  for (const char* id : {"nope", "../x", "a/b", "Mild-6"}) {
    auto deleted = delete_preset_file(data.path(), id);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(fmt_core_error(deleted.error()), fmt::format("There's no preset with the ID {}.", id));
  }
  EXPECT_EQ(tree(data.path()), before);

  const std::string text = read_text(data.path() / "presets/mild-6.json");
  ASSERT_TRUE(delete_preset_file(data.path(), "mild-6"));
  // The second delete fails and must leave the backup from the first one as it was.
  EXPECT_FALSE(delete_preset_file(data.path(), "mild-6"));
  EXPECT_EQ(read_text(data.path() / "presets/mild-6.json.bak"), text);
  EXPECT_FALSE(fs::exists(data.path() / "presets/mild-6.json"));
  EXPECT_TRUE(list_preset_files(data.path()).presets.empty());
}

TEST(PresetStoreMachine, OnlyPresetsWithoutAMachineAreWritten) {
  TempFolder data;
  ProcessPreset loose = preset("loose");
  // An empty machine ID is what marks a preset as having no machine.
  loose.machine_id.clear();
  ASSERT_TRUE(save_preset_file(data.path(), loose));
  ASSERT_TRUE(save_preset_file(data.path(), preset("owned")));
  // Kept to show that a preset which already has a machine isn't rewritten, even with identical
  // content.
  const auto owned_time = fs::last_write_time(data.path() / "presets/owned.json");

  auto given = give_presets_their_machine(data.path(), "table-9");
  ASSERT_TRUE(given);
  EXPECT_EQ(*given, 1u);
  auto listing = list_preset_files(data.path());
  ASSERT_EQ(listing.presets.size(), 2u);
  EXPECT_EQ(find_preset_by_id(listing.presets, "loose")->machine_id, "table-9");
  EXPECT_EQ(find_preset_by_id(listing.presets, "owned")->machine_id, "table-1");
  EXPECT_EQ(fs::last_write_time(data.path() / "presets/owned.json"), owned_time);

  const auto before = tree(data.path());
  // No preset lacks a machine now, so a repeat run reports zero and adds no files.
  auto again = give_presets_their_machine(data.path(), "table-9");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(tree(data.path()), before);
}

// --- ids and lookups -----------------------------------------------------

TEST(PresetStoreIds, NewIdsAndLookup) {
  // The first and third share an ID, so comparing addresses shows that the lookup returns the
  // first match, and that case must match exactly.
  const std::vector<ProcessPreset> presets{preset("mild-6"), preset("Mild-6"), preset("mild-6")};
  EXPECT_EQ(find_preset_by_id(presets, "Mild-6"), &presets[1]);
  EXPECT_EQ(find_preset_by_id(presets, "mild-6"), &presets[0]);
  EXPECT_EQ(find_preset_by_id(presets, "MILD-6"), nullptr);

  // Nothing in this text can be used in an ID, so the stem falls back to "preset".
  auto punct = new_preset_id(presets, "?!#");
  ASSERT_TRUE(punct);
  EXPECT_TRUE(punct->starts_with("preset-")) << *punct;
  // The long text is cut so that the whole ID, suffix included, fits the limit of 64 characters.
  auto long_id = new_preset_id(presets, std::string(80, 'q'));
  ASSERT_TRUE(long_id);
  EXPECT_EQ(long_id->size(), 64u);
  // A drawn id already taken is drawn again.
  int draws = 0;
  // Yields 0 first and 1 after that. The 0 becomes "0000", which is taken; the 1 becomes "1000",
  // so the suffix is written lowest digit first.
  const IdRandomSource draw = [&]() -> expected<unsigned __int128, base::Error> { return draws++ == 0 ? 0 : 1; };
  auto fresh = new_preset_id(std::vector<ProcessPreset>{preset("mild-steel-0000")}, "Mild steel", draw);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, "mild-steel-1000");
}

TEST(PresetStoreSameCut, Table) {
  auto laser = [](double power, std::uint32_t passes) {
    ProcessPreset p = preset("l", "Acrylic", 3, 0);
    p.process = Process::Laser;
    p.laser = LaserSettings{power, passes};
    return p;
  };
  // Without a tool the process is still Mill but the mill settings stay unset, a state the table
  // compares both with itself and with a set tool.
  auto mill = [](std::optional<double> tool) {
    ProcessPreset p = preset("m", "Plywood", 18, 0);
    p.process = Process::Mill;
    if (tool) {
      p.mill = MillSettings{};
      p.mill->tool_diameter_mm = *tool;
    }
    return p;
  };
  ProcessPreset waterjet_3 = preset("w", "Granite", 20, 0);
  waterjet_3.process = Process::Waterjet;
  waterjet_3.waterjet = WaterjetSettings{3};
  ProcessPreset waterjet_4 = waterjet_3;
  waterjet_4.waterjet->quality = 4;
  // Differs from the plain preset in ID, name, feed, kerf, and the case and outer spaces of its
  // material, none of which make it another cut.
  ProcessPreset other_name = preset("other", " MILD steel\t", 6, 45, "Another name");
  other_name.feed_mm_min = 999;
  other_name.kerf_mm = 2.5;
  struct Case {
    const char* what;
    ProcessPreset a, b;
    bool same;
  };
  // The thickness rows bracket the tolerance: a gap of 0.05 mm still matches and 0.06 mm doesn't.
  // NaN matches nothing, not even another NaN. Laser passes are ignored while power counts.
  const std::vector<Case> cases{
      {"spaces and ASCII case in materials", preset("a"), other_name, true},
      {"other letters must match", preset("a", "Mild steel"), preset("b", "Mild stéel"), false},
      {"non-ASCII case is not folded", preset("a", "ÉTAIN"), preset("b", "étain"), false},
      {"6 vs 6.05", preset("a", "x", 6.0), preset("b", "x", 6.05), true},
      {"6 vs 6.06", preset("a", "x", 6.0), preset("b", "x", 6.06), false},
      {"NaN thickness", preset("a", "x", std::nan("")), preset("b", "x", std::nan("")), false},
      {"plasma amps differ", preset("a", "x", 6, 45), preset("b", "x", 6, 65), false},
      {"process differs", preset("a"), laser(80, 1), false},
      {"laser equal power, other passes", laser(80, 1), laser(80, 3), true},
      {"laser other power", laser(80, 1), laser(70, 1), false},
      {"mill same tool", mill(6.35), mill(6.35), true},
      {"mill other tool", mill(6.35), mill(3.175), false},
      {"mill with and without mill", mill(6.35), mill(std::nullopt), false},
      {"mill both without", mill(std::nullopt), mill(std::nullopt), true},
      {"waterjet other quality", waterjet_3, waterjet_4, false},
      {"waterjet same quality", waterjet_3, waterjet_3, true},
  };
  // Each row is tried both ways round because the relation has to be symmetric; the label tells
  // which row failed, as the loop carries on after a failure.
  for (const Case& c : cases) {
    EXPECT_EQ(is_same_cut_preset(c.a, c.b), c.same) << c.what;
    EXPECT_EQ(is_same_cut_preset(c.b, c.a), c.same) << c.what << " (swapped)";
  }
}

}  // namespace
}  // namespace torvane::core
