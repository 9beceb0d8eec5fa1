/*
 * Checks the built-in machine profiles against a second copy of their values. A row of basic
 * facts, a post configuration looked up by the row's id and the texts from a JSON fixture are
 * joined into one expected profile, which must equal the profile parsed from the library entry at
 * the same position. Rows therefore have to stand in library order, and each id needs an entry in
 * both the post map and the fixture. Further tests cover a broken entry, the problems validation
 * reports before and after a bed is set, the order of the per-process lists and the matching of
 * ids.
 */
#include "core/machine/machine_library.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/machine/machine_validate.hpp"

namespace torvane::core {
namespace {

using Lines = std::vector<std::string>;

// The library's values, typed in apart from the files the program carries.
struct Row {
  // Ties the sources together: it is the key into the post map and the fixture texts, and with
  // ".json" added it must equal the library entry's file name.
  const char* id;
  const char* name;
  Process process;
  const char* controller;
  WorkUnits display_units;
  double rapid_mm_min;
  double ihs_overhead_s;
  // Letter handed to stock_set(), so rows with the same sheet sizes share one list.
  char stock;
};

// The order counts, because the load test compares row i with library entry i. A new profile goes
// in at the same position in both, and one added before grbl-mill also shifts the index 10 used in
// EveryCallParsesAnew.
const Row kRows[] = {
    {"torchmate-x", "Torchmate X", Process::Plasma, "Torchmate VMD (Accumove 3)", WorkUnits::in, 10000, 2, 'A'},
    {"linuxcnc-qtplasmac", "QtPlasmaC Table", Process::Plasma, "LinuxCNC 2.9 with QtPlasmaC", WorkUnits::mm, 10000, 2, 'B'},
    {"mach3-plasma", "Mach3 Plasma Table", Process::Plasma, "Mach3 (ArtSoft) with a THC", WorkUnits::in, 10000, 2, 'C'},
    {"mach4-plasma", "Mach4 Plasma Table", Process::Plasma, "Mach4 (Newfangled Solutions)", WorkUnits::in, 10000, 2, 'C'},
    {"grbl-plasma", "GRBL Plasma Table", Process::Plasma, "GRBL 1.1", WorkUnits::mm, 10000, 2, 'B'},
    {"fluidnc-plasma", "FluidNC Plasma Table", Process::Plasma, "FluidNC 4.1", WorkUnits::mm, 10000, 2, 'B'},
    {"langmuir-firecontrol", "CrossFire Table", Process::Plasma, "Langmuir FireControl", WorkUnits::in, 10000, 2, 'D'},
    {"hypertherm-phoenix", "Hypertherm EDGE Table", Process::Plasma, "Hypertherm Phoenix (EDGE Connect, EDGE Pro, MicroEDGE Pro)", WorkUnits::in, 10000, 2, 'C'},
    {"hypertherm-phoenix-bevel", "Hypertherm EDGE Bevel Table", Process::Plasma, "Hypertherm Phoenix (EDGE Connect, EDGE Pro, MicroEDGE Pro)", WorkUnits::in, 10000, 2, 'C'},
    {"generic-plasma", "Other Plasma Table", Process::Plasma, "Other controller (M3 and M5)", WorkUnits::in, 10000, 2, 'C'},
    {"grbl-mill", "GRBL CNC Router", Process::Mill, "GRBL 1.1", WorkUnits::mm, 5000, 0, 'E'},
    {"carbide-motion-mill", "Carbide Motion CNC Router", Process::Mill, "Carbide Motion (Shapeoko, Nomad)", WorkUnits::mm, 5000, 0, 'E'},
    {"fluidnc-mill", "FluidNC CNC Router", Process::Mill, "FluidNC 4.1", WorkUnits::mm, 5000, 0, 'E'},
    {"linuxcnc-mill", "LinuxCNC CNC Router", Process::Mill, "LinuxCNC 2.9", WorkUnits::mm, 5000, 0, 'E'},
    {"mach3-mill", "Mach3 CNC Router", Process::Mill, "Mach3 (ArtSoft) Mill", WorkUnits::in, 5000, 0, 'F'},
    {"mach4-mill", "Mach4 CNC Router", Process::Mill, "Mach4 (Newfangled Solutions) Mill", WorkUnits::in, 5000, 0, 'F'},
    {"masso-mill", "MASSO CNC Router", Process::Mill, "MASSO G3", WorkUnits::mm, 5000, 0, 'E'},
    {"centroid-mill", "Centroid CNC Router", Process::Mill, "Centroid CNC12 (Acorn, Avid)", WorkUnits::in, 5000, 0, 'F'},
    {"generic-mill", "Other CNC Router", Process::Mill, "Other controller (M3 and M5)", WorkUnits::in, 5000, 0, 'F'},
    {"grbl-laser", "GRBL Laser", Process::Laser, "GRBL 1.1", WorkUnits::mm, 3000, 0, 'G'},
    {"fluidnc-laser", "FluidNC Laser", Process::Laser, "FluidNC 4.1", WorkUnits::mm, 3000, 0, 'G'},
    {"masso-laser", "MASSO Laser", Process::Laser, "MASSO G3", WorkUnits::mm, 3000, 0, 'G'},
    {"generic-laser", "Other Laser", Process::Laser, "Marlin, Smoothieware or RepRapFirmware (M3 and M5, G04 P in milliseconds)", WorkUnits::mm, 3000, 0, 'G'},
    {"hypertherm-waterjet", "Hypertherm EDGE Waterjet", Process::Waterjet, "Hypertherm Phoenix (EDGE Connect) with a HyPrecision pump", WorkUnits::in, 10000, 0, 'C'},
    {"hypertherm-waterjet-bevel", "Hypertherm EDGE Bevel Waterjet", Process::Waterjet, "Hypertherm Phoenix (EDGE Connect) with a HyPrecision pump", WorkUnits::in, 10000, 0, 'C'},
    {"generic-waterjet", "Other Waterjet", Process::Waterjet, "Other controller (M3 and M5)", WorkUnits::in, 10000, 0, 'C'},
};

std::vector<StockSize> stock_set(char set) {
  switch (set) {
    case 'A': return {{"48 x 96 in", 1219.2, 2438.4}};
    case 'B': return {{"1250 x 2500 mm", 1250, 2500}, {"1500 x 3000 mm", 1500, 3000}, {"1000 x 2000 mm", 1000, 2000}};
    case 'C': return {{"48 x 96 in", 1219.2, 2438.4}, {"60 x 120 in", 1524, 3048}, {"48 x 48 in", 1219.2, 1219.2}};
    case 'D': return {{"24 x 24 in", 609.6, 609.6}, {"48 x 48 in", 1219.2, 1219.2}, {"24 x 48 in", 609.6, 1219.2}};
    case 'E': return {{"1220 x 2440 mm", 1220, 2440}, {"610 x 1220 mm", 610, 1220}, {"600 x 600 mm", 600, 600}};
    case 'F': return {{"48 x 96 in", 1219.2, 2438.4}, {"24 x 48 in", 609.6, 1219.2}, {"24 x 24 in", 609.6, 609.6}};
    // Letter 'G', used by the laser rows, has no case of its own and lands here, as would a
    // mistyped letter in a row.
    default: return {{"300 x 200 mm", 300, 200}, {"600 x 400 mm", 600, 400}, {"600 x 900 mm", 600, 900}};
  }
}

// Builds one expected post from the values that differ between controllers and fills in the rest
// the same way for each. Marker, mark and bevel settings are not parameters; they keep
// PostConfig's own defaults unless expected_posts() sets them on the result. The safe height is in
// millimetres whatever the post's units are.
PostConfig post(WorkUnits units, std::uint8_t decimals, std::string on, std::string off, Lines header,
                Lines footer, Lines before_pierce, Lines after_pierce, Lines before_torch_off,
                Lines after_cut, Heights heights, double safe, CommentStyle comments, LineEnding ending,
                std::string ext) {
  PostConfig p;  // the keys the library leaves out take these read defaults
  p.units = units;
  p.decimals = decimals;
  p.arc_center = ArcCenter::Incremental;
  p.torch_on = std::move(on);
  p.torch_off = std::move(off);
  p.header = std::move(header);
  p.footer = std::move(footer);
  p.before_pierce = std::move(before_pierce);
  p.after_pierce = std::move(after_pierce);
  p.before_torch_off = std::move(before_torch_off);
  p.after_cut = std::move(after_cut);
  p.heights = heights;
  p.safe_height_mm = safe;
  // The probe numbers stay at their defaults, which is why
  // ValidationRefusesOnlyTheBedThenTheExpectedPostProblems expects complaints about probe feed and
  // depth for four of the plasma posts.
  p.probe = Probe{};
  p.comment_style = comments;
  p.line_numbers = 0;
  p.line_ending = ending;
  p.file_extension = std::move(ext);
  p.feed_on_every_cut_line = false;
  return p;
}

// Maps each row id to its expected post. Words in braces, such as {pierce_height}, are compared as
// literal text; nothing is substituted here. An id in kRows without an entry makes posts.at()
// throw in expected_profile().
std::map<std::string, PostConfig> expected_posts() {
  using enum WorkUnits;
  using enum Heights;
  using enum CommentStyle;
  using enum LineEnding;
  // Touch-off before the pierce: probe down until the switch trips, set the Z position there with
  // G92, then rise to pierce height. The order matters, since the rise is measured from the zero
  // that G92 has just set.
  const Lines m3_bp = {"G31 Z-{probe_depth} F{probe_feed}", "G92 Z-{switch_offset}", "G00 Z{pierce_height}"};
  // The dwell comes before the move down, so the torch stays at pierce height until the pierce is
  // through.
  const Lines m3_ap = {"G04 P{pierce_delay}", "G01 Z{cut_height} F{plunge_feed}"};
  // Same touch-off as m3_bp, but with G38.2 as the probing move in place of G31.
  const Lines g_bp = {"G38.2 Z-{probe_depth} F{probe_feed}", "G92 Z-{switch_offset}", "G0 Z{pierce_height}"};
  const Lines g_ap = {"G4 P{pierce_delay}", "G1 Z{cut_height} F{plunge_feed}"};
  const Lines grbl_mill = {"G21 G17 G90 G94 G54 G40 G80", "G00 Z{safe_height}", "M3 S{rpm}", "G04 P2"};
  const Lines laser = {"G21 G17 G90 G94 G54 G40 G49 G80"};
  // Kept in a variable because QtPlasmaC repeats this line in its header and its footer.
  const Lines qt = {"G21 G40 G49 G64p0.1 G80 G90 G92.1 G94 G97"};
  std::map<std::string, PostConfig> m;
  m["torchmate-x"] = post(in, 4, "M64", "M65", {"G70", "G90", "M06 T1"}, {"M02"}, {}, {}, {}, {}, Controller, 0, None, Crlf, "gm");
  // post() sets this flag to false, so it has to be changed after the call. Torchmate is the one
  // post that has it on.
  m["torchmate-x"].feed_on_every_cut_line = true;
  // The marker uses the same on and off codes as the torch. The tool changes below tell the two
  // apart: T2 is loaded before a mark, and T1, the tool the header starts with, comes back after
  // it.
  m["torchmate-x"].marker_on = "M64";
  m["torchmate-x"].marker_off = "M65";
  m["torchmate-x"].before_mark = {"M06 T2"};
  m["torchmate-x"].after_mark = {"M06 T1"};
  m["linuxcnc-qtplasmac"] = post(mm, 3, "M3 $0 S1", "M5 $0", {qt[0], "G91.1"}, {qt[0], "M2"}, {}, {}, {}, {}, Controller, 0, None, Lf, "ngc");
  m["mach3-plasma"] = post(in, 4, "M03", "M05", {"G20", "G90", "G91.1", "G40", "G00 Z{safe_height}"}, {"G92.1", "M30"}, m3_bp, m3_ap, {}, {"G00 Z{safe_height}"}, Program, 0, Paren, Crlf, "tap");
  m["mach4-plasma"] = post(in, 4, "M03", "M05", {"G00 G90 G17 G40 G49 G80", "G20", "G91.1", "G00 Z{safe_height}"}, {"G92.1", "M30"}, m3_bp, m3_ap, {}, {"G00 Z{safe_height}"}, Program, 0, Paren, Crlf, "tap");
  m["grbl-plasma"] = post(mm, 3, "M3 S1000", "M5", {"G21", "G90", "G94", "G17", "G91.1", "G0 Z{safe_height}"}, {"G92.1", "M2"}, g_bp, g_ap, {}, {"G0 Z{safe_height}"}, Program, 0, None, Lf, "nc");
  m["fluidnc-plasma"] = post(mm, 3, "M3 S1", "M5", {"G21", "G90", "G94", "G17", "G0 Z{safe_height}"}, {"G92.1", "M2"}, g_bp, g_ap, {}, {"G0 Z{safe_height}"}, Program, 0, None, Lf, "nc");
  // Heights come from the program here too, but the probing lines carry fixed numbers instead of
  // probe placeholders and the safe height is 25.4 mm, one inch. That is why this id is not among
  // the probe_posts of the validation test.
  m["langmuir-firecontrol"] = post(in, 4, "M3", "M5", {"(v1.6-af)", "G90 G94", "G17", "G20", "H0", "G0 Z{safe_height}"}, {"G92.1", "M30", "(PS{feed})"},
                                   {"G38.2 Z-5.000 F100.0", "G38.4 Z.5 F20.0", "G92 Z0.000", "G0 Z{pierce_height}"},
                                   {"G4 P{pierce_delay}", "G1 Z{cut_height} F{plunge_feed}", "H1"}, {"H0"}, {"G0 Z{safe_height}"}, Program, 25.4, None, Crlf, "nc");
  m["hypertherm-phoenix"] = post(in, 4, "M07", "M08", {"G20", "G90", "M36 T1"}, {"M02"}, {}, {}, {}, {}, Controller, 0, None, Crlf, "cnc");
  m["generic-plasma"] = post(in, 4, "M03", "M05", {"G20", "G90", "G40"}, {"M30"}, {}, {"G04 P{pierce_delay}"}, {}, {}, Controller, 0, Paren, Crlf, "nc");
  // Mill posts leave the torch on and off codes empty. The spindle starts once in the header,
  // after the rise to safe height, and stops in the footer. Millimetre mills use a safe height of
  // 5 mm, inch mills 6.35 mm, a quarter inch.
  m["grbl-mill"] = post(mm, 3, "", "", grbl_mill, {"M5", "M30"}, {}, {}, {}, {}, Controller, 5, None, Lf, "nc");
  m["carbide-motion-mill"] = post(mm, 3, "", "", {"G21 G17 G90", "G00 Z{safe_height}", "M3 S{rpm}", "G04 P2"}, {"M5", "M2"}, {}, {}, {}, {}, Controller, 5, None, Lf, "nc");
  m["fluidnc-mill"] = post(mm, 3, "", "", grbl_mill, {"M5", "M30"}, {}, {}, {}, {}, Controller, 5, None, Lf, "nc");
  m["linuxcnc-mill"] = post(mm, 3, "", "", {"G21 G17 G90 G94 G54 G40 G80", "G91.1", "G00 Z{safe_height}", "M3 S{rpm}", "G04 P2"}, {"M5", "M30"}, {}, {}, {}, {}, Controller, 5, Paren, Lf, "ngc");
  m["mach3-mill"] = post(in, 4, "", "", {"G20 G17 G90 G94 G54 G40 G80", "G91.1", "G00 Z{safe_height}", "M3 S{rpm}"}, {"M5", "M30"}, {}, {}, {}, {}, Controller, 6.35, Paren, Crlf, "tap");
  m["mach4-mill"] = post(in, 4, "", "", {"G00 G90 G17 G54 G40 G80", "G94", "G20", "G91.1", "G00 Z{safe_height}", "M3 S{rpm}"}, {"M5", "M30"}, {}, {}, {}, {}, Controller, 6.35, Paren, Crlf, "tap");
  m["masso-mill"] = post(mm, 3, "", "", {"G21", "G90", "G17 G94 G54 G40 G80", "G00 Z{safe_height}", "S{rpm} M03", "G04 P2000"}, {"M05", "M30"}, {}, {}, {}, {}, Controller, 5, Paren, Lf, "nc");
  m["centroid-mill"] = post(in, 4, "", "", {"G20 G17 G90 G94 G54 G40 G80", "G00 Z{safe_height}", "S{rpm} M3", "G4 P2"}, {"M5", "M30"}, {}, {}, {}, {}, Controller, 6.35, Semicolon, Crlf, "nc");
  m["generic-mill"] = post(in, 4, "", "", {"G20", "G90", "G91.1", "G17", "G40", "G00 Z{safe_height}", "M3 S{rpm}"}, {"M5", "M2"}, {}, {}, {}, {}, Controller, 6.35, Paren, Crlf, "nc");
  // Laser posts put the power word in before_pierce, so it is set for each cut and not once in the
  // header.
  m["grbl-laser"] = post(mm, 3, "M4", "M5", laser, {"M30"}, {"S{power_s}"}, {}, {}, {}, Controller, 0, None, Lf, "nc");
  m["fluidnc-laser"] = post(mm, 3, "M4", "M5", laser, {"M30"}, {"S{power_s}"}, {}, {}, {}, Controller, 0, None, Lf, "nc");
  m["masso-laser"] = post(mm, 3, "M03", "M05", {"T111 M06", "G21", "G90", "G17 G94 G54 G40 G80", "G200 Q0"}, {"M30"}, {"S{power_s}"}, {}, {}, {}, Controller, 0, Paren, Lf, "nc");
  // Takes the delay from {pierce_delay_ms}, unlike the plasma posts with {pierce_delay}, because
  // this row's controllers read G04 P in milliseconds.
  m["generic-laser"] = post(mm, 3, "M3", "M5", {"G21", "G90", "G91.1"}, {"M2"}, {"S{power_s}"}, {"G04 P{pierce_delay_ms}"}, {}, {}, Controller, 0, None, Crlf, "nc");
  m["hypertherm-waterjet"] = post(in, 4, "M07", "M08", {"G20", "G90", "M36 T6", "G59 V838 F{quality}"}, {"M02"}, {}, {}, {}, {}, Controller, 0, None, Crlf, "cnc");
  m["generic-waterjet"] = post(in, 4, "M03", "M05", {"G20", "G90", "G40"}, {"M30"}, {}, {"G04 P{pierce_delay}"}, {}, {}, Controller, 0, Paren, Crlf, "nc");
  // One bevel head serves both Hypertherm bevel profiles, so a change here alters what is expected
  // of the plasma and the waterjet entry alike.
  BevelHead head;
  head.max_tilt_deg = 45.0;
  head.positive_tilt = std::nullopt;
  head.pivot_height_mm = 0.0;
  head.tilt_speed_deg_s = 30.0;
  head.corner_loop = CornerLoop::Arc;
  head.loop_extra_mm = 3.0;
  head.start = {"M29"};
  head.before_cut = {"M90"};
  head.end = {"M75", "M76"};
  // The plain post must already be in the map. Reading a key that is not there would make
  // operator[] insert a default PostConfig, and the bevel post would silently become a copy of
  // that.
  m["hypertherm-phoenix-bevel"] = m["hypertherm-phoenix"];
  m["hypertherm-phoenix-bevel"].bevel = head;
  m["hypertherm-waterjet-bevel"] = m["hypertherm-waterjet"];
  m["hypertherm-waterjet-bevel"].bevel = head;
  return m;
}

// The people's texts of each profile, kept as a fixture beside the tests.
nlohmann::json library_texts() {
  // An unreadable file leaves the text empty, and parsing empty text throws, so a wrong data path
  // fails the test at once and not as a list of differing texts.
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/machine_library_texts.json", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return nlohmann::json::parse(s.str());
}

// Joins the row, its texts and its post, then adds the values all profiles share. The lookups use
// at(), so an id absent from the texts or the posts throws and is not compared against blank
// values.
MachineProfile expected_profile(const Row& row, const nlohmann::json& texts,
                                const std::map<std::string, PostConfig>& posts) {
  MachineProfile m;
  m.schema = 3;
  m.id = row.id;
  m.name = row.name;
  m.process = row.process;
  m.controller = row.controller;
  m.about = texts.at(row.id).at("about").get<std::string>();
  // The library ships no bed size. Zero by zero is the value that validation is expected to refuse
  // until a real bed is entered.
  m.bed_mm = Bed{0.0, 0.0};
  m.display_units = row.display_units;
  m.cut_direction = CutDirection::Climb;
  m.rapid_mm_min = row.rapid_mm_min;
  m.ihs_overhead_s = row.ihs_overhead_s;
  m.hot_folder = std::nullopt;
  m.stock_sizes = stock_set(row.stock);
  m.ignore_layers = {"DIM", "TEXT", "NOTES"};
  m.mark_layers = {"MARK", "ETCH"};
  m.post = posts.at(row.id);
  m.setup_notes = texts.at(row.id).at("setup_notes").get<Lines>();
  m.recut_clearance_mm = 12.7;
  m.offcut_smallest = 0.9;
  // The controllers that time each pierce from their own cut chart.
  const std::set<std::string> charted{"hypertherm-phoenix",  "hypertherm-phoenix-bevel", "hypertherm-waterjet",
                                      "hypertherm-waterjet-bevel", "linuxcnc-qtplasmac", "torchmate-x"};
  // The posts of these six ids have an empty after_pierce list, so no dwell is written in them. An
  // id whose post gains a G04 line there should be looked at again in this set.
  m.controller_pierce_delay = charted.contains(row.id);
  return m;
}

TEST(MachineLibrary, EveryEntryLoadsWithTheTablesValues) {
  const auto library = builtin_profile_library();
  // Must stop the test on a mismatch, since the loop below indexes the library by row number. The
  // same holds for the check on loads.
  ASSERT_EQ(library.size(), std::size(kRows));
  const auto texts = library_texts();
  const auto posts = expected_posts();
  const auto loads = load_builtin_machine_profiles();
  ASSERT_EQ(loads.size(), std::size(kRows));
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    // Adds the profile id to each failure inside the loop, which would otherwise show only the
    // values.
    SCOPED_TRACE(row.id);
    EXPECT_EQ(library[i].file_name, std::string(row.id) + ".json");
    EXPECT_EQ(loads[i].file_name, library[i].file_name);
    // ASSERT and not EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(loads[i].result);
    const MachineProfile& got = *loads[i].result;
    const MachineProfile want = expected_profile(row, texts, posts);
    // Field by field first, so a failure names what differs.
    EXPECT_EQ(got.schema, 3u);
    EXPECT_EQ(got.about, want.about);
    EXPECT_EQ(got.setup_notes, want.setup_notes);
    EXPECT_EQ(got.stock_sizes, want.stock_sizes);
    EXPECT_EQ(got.mark_layers, want.mark_layers);
    EXPECT_EQ(got.post, want.post);
    // Whole-profile comparison catches the fields not listed above, such as controller,
    // rapid_mm_min and controller_pierce_delay.
    EXPECT_EQ(got, want);
    EXPECT_GE(got.setup_notes.size(), 2u);
    EXPECT_LE(got.setup_notes.size(), 10u);
  }
}

TEST(MachineLibrary, EveryCallParsesAnew) {
  // Loading a changed entry list gives its own result, not a cached one.
  const BuiltinProfileEntry broken[] = {{"x.json", "{"}, builtin_profile_library()[10]};
  // The lone "{" cannot be parsed, yet two loads come back: a failed entry keeps its place with an
  // empty result and does not stop the next one. Index 10 counts from zero, so it is the eleventh
  // row, grbl-mill.
  const auto loads = load_builtin_machine_profiles(broken);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_FALSE(loads[0].result);
  ASSERT_TRUE(loads[1].result);
  EXPECT_EQ(loads[1].result->id, "grbl-mill");
}

// Validates each profile twice, first as shipped and then with a bed filled in, so that problems
// of the bed and of the post are seen apart.
TEST(MachineLibrary, ValidationRefusesOnlyTheBedThenTheExpectedPostProblems) {
  const std::set<std::string> probe_posts = {"mach3-plasma", "mach4-plasma", "grbl-plasma", "fluidnc-plasma"};
  for (auto& load : load_builtin_machine_profiles()) {
    SCOPED_TRACE(std::string(load.file_name));
    ASSERT_TRUE(load.result);
    // A copy, because the bed is changed further down.
    MachineProfile m = *load.result;
    auto as_loaded = validate_machine_profile(m);
    ASSERT_FALSE(as_loaded);
    std::vector<std::string> own;
    // Post problems are set aside here and checked in the second pass. What is left must be the
    // bed alone.
    for (const auto& p : as_loaded.error())
      if (!p.path.starts_with("post.")) own.push_back(p.path);
    EXPECT_EQ(own, std::vector<std::string>{"bed_mm"});

    // With a plausible bed, the four probe posts must still be refused with exactly three messages
    // in this order, and the other profiles must pass.
    m.bed_mm = Bed{1500.0, 3000.0};
    auto with_bed = validate_machine_profile(m);
    if (probe_posts.contains(m.id)) {
      ASSERT_FALSE(with_bed);
      std::vector<std::string> messages;
      for (const auto& p : with_bed.error()) messages.push_back(p.message);
      EXPECT_EQ(messages, (std::vector<std::string>{"Safe height must be greater than 0.",
                                                    "Probe feed must be greater than 0.",
                                                    "Probe depth must be greater than 0."}));
    } else {
      // The error list exists only when validation failed, so the message reads its first problem
      // under that condition.
      EXPECT_TRUE(with_bed) << (with_bed ? "" : with_bed.error().front().path + ": " + with_bed.error().front().message);
    }
  }
}

// Keeps the order and any duplicates, so the comparisons below check how a list is sorted as well
// as what is in it.
std::vector<std::string> ids_of(const std::vector<MachineProfile>& list) {
  std::vector<std::string> ids;
  for (const auto& m : list) ids.push_back(m.id);
  return ids;
}

// The expected order follows the display name, not the id, with the generic profile last.
// "CrossFire Table" puts langmuir-firecontrol first among the plasma tables, and "Other Plasma
// Table" comes after "Torchmate X" despite its letter. Case is ignored: "Mach3 CNC Router"
// precedes "MASSO CNC Router", though a plain byte comparison would put the capital A first.
TEST(MachineLibrary, PerProcessLists) {
  EXPECT_EQ(ids_of(builtin_profiles_for_process(Process::Plasma)),
            (std::vector<std::string>{"langmuir-firecontrol", "fluidnc-plasma", "grbl-plasma",
                                      "hypertherm-phoenix-bevel", "hypertherm-phoenix", "mach3-plasma",
                                      "mach4-plasma", "linuxcnc-qtplasmac", "torchmate-x", "generic-plasma"}));
  EXPECT_EQ(ids_of(builtin_profiles_for_process(Process::Laser)),
            (std::vector<std::string>{"fluidnc-laser", "grbl-laser", "masso-laser", "generic-laser"}));
  EXPECT_EQ(ids_of(builtin_profiles_for_process(Process::Mill)),
            (std::vector<std::string>{"carbide-motion-mill", "centroid-mill", "fluidnc-mill", "grbl-mill",
                                      "linuxcnc-mill", "mach3-mill", "mach4-mill", "masso-mill",
                                      "generic-mill"}));
  EXPECT_EQ(ids_of(builtin_profiles_for_process(Process::Waterjet)),
            (std::vector<std::string>{"hypertherm-waterjet-bevel", "hypertherm-waterjet", "generic-waterjet"}));
  EXPECT_EQ(generic_profile_id(Process::Plasma), "generic-plasma");
  EXPECT_EQ(generic_profile_id(Process::Laser), "generic-laser");
  EXPECT_EQ(generic_profile_id(Process::Mill), "generic-mill");
  EXPECT_EQ(generic_profile_id(Process::Waterjet), "generic-waterjet");
}

TEST(MachineLibrary, BuiltinIdIsAnExactFileNameTest) {
  EXPECT_TRUE(is_builtin_machine_id("grbl-mill"));
  EXPECT_TRUE(is_builtin_machine_id("generic-waterjet"));
  EXPECT_TRUE(is_builtin_machine_id("torchmate-x"));
  // Each entry is a near miss: wrong case, the file name with its extension, a bare prefix, an
  // empty id, a trailing space and a missing first letter. The last would slip through a test that
  // only looked at how the file name ends.
  for (const char* id : {"GRBL-mill", "grbl-mill.json", "grbl", "", "grbl-mill ", "rbl-mill"})
    EXPECT_FALSE(is_builtin_machine_id(id)) << id;
}

}  // namespace
}  // namespace torvane::core
