// The machine profile check: one table of profiles with every problem they
// must give, in rule order, and the post problems coming last under "post.".
#include "core/machine/machine_validate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "core/machine/machine_json.hpp"
#include "core/post/post_validate.hpp"

namespace torvane::core {
namespace {

using geometry::FieldProblem;
using Problems = std::vector<FieldProblem>;

// Loads a valid plasma machine for the cases to spoil. The file is read as binary so that no line
// ends are translated. If loading fails, the failure is recorded and an empty profile is returned,
// which then fails the comparisons as well.
MachineProfile plasma() {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/machines/plasma.json", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto m = load_machine_profile_text(ss.str());
  EXPECT_TRUE(m);
  return m ? *m : MachineProfile{};
}

// Turns success into an empty list, so valid and invalid profiles are compared in the same way and
// the order of the problems counts.
Problems problems_of(const MachineProfile& m) {
  auto r = validate_machine_profile(m);
  return r ? Problems{} : r.error();
}

struct Case {
  std::string what;
  // Applied to a freshly loaded fixture, so a case states only what differs from a valid machine
  // and can't affect the next one.
  std::function<void(MachineProfile&)> change;
  Problems want;  // empty: the profile is valid
};

// Each comparison with NaN is false, so a rule that only asks whether a value is 0 or less would
// accept it. The cases using it make sure that such values are refused.
const double nan = std::numeric_limits<double>::quiet_NaN();
// These texts are written out here instead of being taken from the code under test, so a change of
// wording fails the tests too.
const char* const BED = "Enter the bed's X and Y travel. Both must be greater than 0.";
const char* const ID = "Use 1 to 64 lowercase letters, digits, and dashes for the ID.";
const char* const FOLDER = "Use a full folder path for the table folder, such as /mnt/controller/jobs.";
const char* const SMALLEST = "Set the smallest offcut to between 50% and 100% of its size.";
const char* const ANGLE = "Set the corner angle to between 1° and 179°.";
const char* const FEED = "Set the corner feed to between 10% and 100% of the cut feed.";

// The returned function runs long after this call has ended, so it has to capture its values by
// copy. The same goes for the two helpers below.
std::function<void(MachineProfile&)> slowdown(double angle, double share, double distance) {
  return [=](MachineProfile& m) { m.corner_slowdown = CornerSlowdown{angle, share, distance}; };
}
std::function<void(MachineProfile&)> milled(std::vector<MilledLayer> layers) {
  return [=](MachineProfile& m) { m.milled_layers = layers; };
}
std::function<void(MachineProfile&)> folder(std::string path) {
  return [=](MachineProfile& m) { m.hot_folder = std::filesystem::path(path); };
}
using geometry::FeatureKind;

std::vector<Case> cases() {
  std::vector<Case> c;
  c.push_back({"fixture as it is", [](MachineProfile&) {}, {}});
  // One bad side is enough, and two bad sides still give a single problem, since both belong to
  // the field bed_mm.
  for (auto [x, y] : {std::pair{2000.0, 0.0}, {-1.0, -1.0}, {nan, 100.0}, {0.0, 0.0}})
    c.push_back({fmt::format("bed {} x {}", x, y), [=](MachineProfile& m) { m.bed_mm = {x, y}; }, {{"bed_mm", BED}}});
  c.push_back({"rapid 0", [](MachineProfile& m) { m.rapid_mm_min = 0; },
               {{"rapid_mm_min", "Rapid speed must be greater than 0."}}});
  // Zero is allowed, and negative zero must count as zero. A check of the sign bit would refuse
  // it, while a comparison with 0 doesn't.
  for (double t : {0.0, -0.0}) c.push_back({fmt::format("ihs {}", t), [=](MachineProfile& m) { m.ihs_overhead_s = t; }, {}});
  c.push_back({"ihs -0.001", [](MachineProfile& m) { m.ihs_overhead_s = -0.001; },
               {{"ihs_overhead_s", "Height sensing time can't be negative."}}});
  // Infinity isn't negative but is refused under the same text, so the rule also asks for a finite
  // number.
  c.push_back({"recut infinite", [](MachineProfile& m) { m.recut_clearance_mm = INFINITY; },
               {{"recut_clearance_mm", "Clearance from earlier cuts can't be negative."}}});
  // A dash may end an id but not start one, as the refused "-cut" below shows. The lengths are
  // tested on both sides of the limit, with 64 letters accepted and 65 refused.
  for (const char* id : {"cut-", "plasma-1"})
    c.push_back({std::string("id ") + id, [=](MachineProfile& m) { m.id = id; }, {}});
  c.push_back({"id of 64", [](MachineProfile& m) { m.id = std::string(64, 'a'); }, {}});
  for (std::string id : {std::string("-cut"), std::string("Cut"), std::string(65, 'a'), std::string()})
    c.push_back({"id " + id, [=](MachineProfile& m) { m.id = id; }, {{"id", ID}}});
  // U+3000 is the wide space used in East Asian text. A name made only of such spaces is blank, so
  // the test for blanks has to know more than ASCII.
  c.push_back({"name blank", [](MachineProfile& m) { m.name = "\u3000 "; }, {{"name", "Name can't be empty."}}});
  c.push_back({"folder /srv/jobs", folder("/srv/jobs"), {}});
  // Relative paths, drive letters and backslashes are all refused, and so is an empty path. Only a
  // path that begins with a forward slash, like the one above, is accepted.
  for (const char* f : {"jobs", "./jobs", "D:/jobs", "D:jobs", "\\jobs", "\\\\server\\share", ""})
    c.push_back({std::string("folder ") + f, folder(f), {{"hot_folder", FOLDER}}});
  c.push_back({"stock and offcut sizes",
               [](MachineProfile& m) {
                 // The fixture brings two stock sizes, so this one gets index 2 in the expected
                 // paths. The offcut list is replaced as a whole, and there the good entry at
                 // index 0 gives no problem.
                 m.stock_sizes.push_back({" ", 0, nan});
                 m.offcut_sizes = {{"ok", 10, 10}, {"", -1, 5}};
               },
               {{"stock_sizes[2].name", "Stock size name can't be empty."},
                {"stock_sizes[2].w_mm", "Stock width must be greater than 0."},
                {"stock_sizes[2].l_mm", "Stock length must be greater than 0."},
                {"offcut_sizes[1].name", "Offcut size name can't be empty."},
                {"offcut_sizes[1].w_mm", "Offcut width must be greater than 0."}}});
  // Both ends of the range belong to it: 0.5 and 1.0 pass, while 0.49 and 1.01 don't.
  for (double s : {0.5, 1.0}) c.push_back({fmt::format("smallest {}", s), [=](MachineProfile& m) { m.offcut_smallest = s; }, {}});
  for (double s : {0.49, 1.01, nan})
    c.push_back({fmt::format("smallest {}", s), [=](MachineProfile& m) { m.offcut_smallest = s; },
                 {{"offcut_smallest", SMALLEST}}});
  // Angles of 0.5° and 179.5° pass, and the cases below show 0° and 180° refused. For the feed
  // share the ends 0.1 and 1.0 are themselves allowed.
  c.push_back({"corner 0.5 deg, share 0.1", slowdown(0.5, 0.1, 1), {}});
  c.push_back({"corner 179.5 deg, share 1.0", slowdown(179.5, 1.0, 1), {}});
  c.push_back({"corner 180 deg", slowdown(180, 0.5, 1), {{"corner_slowdown.angle_deg", ANGLE}}});
  c.push_back({"corner all wrong", slowdown(0, 0.09, 0),
               {{"corner_slowdown.angle_deg", ANGLE},
                {"corner_slowdown.feed_share", FEED},
                {"corner_slowdown.distance_mm", "Corner slowdown distance must be greater than 0."}}});
  c.push_back({"corner NaN", slowdown(nan, nan, nan),
               {{"corner_slowdown.angle_deg", ANGLE},
                {"corner_slowdown.feed_share", FEED},
                {"corner_slowdown.distance_mm", "Corner slowdown distance must be greater than 0."}}});
  // The list gives one problem without an index, however many of its notes are blank.
  c.push_back({"notes, one blank and one empty", [](MachineProfile& m) { m.setup_notes = {"Zero X", " ", ""}; },
               {{"setup_notes", "Remove the empty setup note."}}});
  c.push_back({"blank layer names",
               [](MachineProfile& m) {
                 // A tab alone is blank as well. Unlike the milled layers, these lists report
                 // under the name of the list and not of the entry.
                 m.ignore_layers = {"DIM", "\t"};
                 m.mark_layers = {""};
               },
               {{"ignore_layers", "Remove the empty layer name from the ignore list."},
                {"mark_layers", "Remove the empty layer name from the mark list."}}});
  c.push_back({"mark and ignore overlap",
               [](MachineProfile& m) {
                 // Both names are on both lists, yet only the first in the order of the mark list
                 // is reported, in the spelling used there.
                 m.mark_layers = {"MARK", "Etch"};
                 m.ignore_layers = {"etch", "mark"};
               },
               {{"mark_layers", "MARK is on both the mark and the ignore list. Keep it on one."}}});
  c.push_back({"a leading space is another layer",
               [](MachineProfile& m) {
                 m.mark_layers = {" MARK"};
                 m.ignore_layers = {"mark"};
               },
               {}});
  c.push_back({"non-ASCII letters are not folded",
               [](MachineProfile& m) {
                 m.mark_layers = {"ÄTZEN"};
                 m.ignore_layers = {"ätzen"};
               },
               {}});
  c.push_back({"empty ignore list", [](MachineProfile& m) { m.ignore_layers.clear(); }, {}});
  // The problem goes to the later entry and shows the name as that entry spells it. The kinds
  // differ, so the name alone decides.
  c.push_back({"milled twice", milled({{"POCKET", FeatureKind::Pocket, {}}, {"pocket", FeatureKind::Drill, {}}}),
               {{"milled_layers[1]", "pocket is on the milled layers twice."}}});
  c.push_back({"milled layer also marked", milled({{"mark", FeatureKind::Engrave, {}}}),
               {{"milled_layers[0]", "mark is on the mark or ignore list as well as the milled layers. Keep it on one."}}});
  c.push_back({"milled layer also ignored", milled({{"Notes", FeatureKind::Engrave, {}}}),
               {{"milled_layers[0]", "Notes is on the mark or ignore list as well as the milled layers. Keep it on one."}}});
  // Two empty names also equal each other, so the second entry gets both problems. The name comes
  // first in the second text, which is why it begins with a space.
  c.push_back({"two blank milled names", milled({{"", FeatureKind::Pocket, {}}, {"", FeatureKind::Drill, {}}}),
               {{"milled_layers[0]", "Remove the empty layer name from the milled layers."},
                {"milled_layers[1]", "Remove the empty layer name from the milled layers."},
                {"milled_layers[1]", " is on the milled layers twice."}}});
  // A depth may be left out, as for B, but one that is given must be greater than 0, so both 0 and
  // NaN are refused.
  c.push_back({"milled depths", milled({{"A", FeatureKind::Pocket, 0.0}, {"B", FeatureKind::Pocket, {}},
                                        {"C", FeatureKind::Pocket, 2.0}, {"D", FeatureKind::Pocket, nan}}),
               {{"milled_layers[0].depth_mm", "A layer's depth must be more than 0."},
                {"milled_layers[3].depth_mm", "A layer's depth must be more than 0."}}});
  // Fixes the order within one entry: depth first, then the clash with the mark or ignore list,
  // then the repeated name. All problems of entry 0 come before those of entry 1.
  c.push_back({"one layer, every milled problem", milled({{"DIM", FeatureKind::Pocket, {}}, {"dim", FeatureKind::Pocket, -1.0}}),
               {{"milled_layers[0]", "DIM is on the mark or ignore list as well as the milled layers. Keep it on one."},
                {"milled_layers[1].depth_mm", "A layer's depth must be more than 0."},
                {"milled_layers[1]", "dim is on the mark or ignore list as well as the milled layers. Keep it on one."},
                {"milled_layers[1]", "dim is on the milled layers twice."}}});
  c.push_back({"several problems in rule order",
               [](MachineProfile& m) {
                 // The fields are spoiled in the reverse of the expected order, so the result
                 // shows the order of the rules and not that of the changes.
                 m.setup_notes = {""};
                 m.offcut_smallest = 2;
                 m.hot_folder = "jobs";
                 m.rapid_mm_min = -5;
                 m.bed_mm = {};
                 m.name = "";
                 m.id = "X";
               },
               {{"id", ID},
                {"name", "Name can't be empty."},
                {"bed_mm", BED},
                {"rapid_mm_min", "Rapid speed must be greater than 0."},
                {"hot_folder", FOLDER},
                {"offcut_smallest", SMALLEST},
                {"setup_notes", "Remove the empty setup note."}}});
  return c;
}

TEST(MachineValidate, RulesGiveTheirProblemsInOrder) {
  for (const Case& c : cases()) {
    // The fixture is loaded anew for each case, so no change carries over.
    MachineProfile m = plasma();
    c.change(m);
    EXPECT_EQ(problems_of(m), c.want) << c.what;
  }
}

// The expected post problems come from validate_post_config itself. This test is therefore about
// their place after the machine's own problems, the "post." prefix and the process handed on, not
// about their wording.
TEST(MachineValidate, PostProblemsComeLastForTheMachinesProcess) {
  for (Process process : {Process::Plasma, Process::Laser, Process::Mill, Process::Waterjet}) {
    MachineProfile m = plasma();
    m.process = process;
    m.id = "";
    m.post.decimals = 200;
    m.post.torch_on = "";
    m.post.file_extension = "";
    geometry::field_problem_list post = validate_post_config(m.post, "post.", process);
    // Without a post problem the comparison would say nothing about the order, so the test stops
    // here.
    ASSERT_FALSE(post.problems.empty());
    Problems want{{"id", ID}};
    want.insert(want.end(), post.problems.begin(), post.problems.end());
    EXPECT_EQ(problems_of(m), want) << static_cast<int>(process);
    // The same list must come from the call that returns problems directly, not only from the one
    // that reports them as an error.
    EXPECT_EQ(machine_profile_problems(m).problems, want);
    // Searching backwards from position 0 can only match at the start, so a result of 0 means that
    // the path begins with "post.".
    for (const FieldProblem& p : post.problems) EXPECT_EQ(p.path.rfind("post.", 0), 0u) << p.path;
  }
}

// The table starts from a plasma machine only. This makes sure that the rules don't refuse a
// complete milling machine as well.
TEST(MachineValidate, MillFixtureIsValid) {
  std::ifstream in(std::string(TORVANE_TEST_DATA) + "/machines/mill.json", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto m = load_machine_profile_text(ss.str());
  ASSERT_TRUE(m);
  EXPECT_EQ(problems_of(*m), Problems{});
}

// Spaces are never trimmed and accented letters never folded, so two names match only if they have
// the same characters apart from the case of A to Z.
TEST(MachineValidate, LayerNamesFoldOnlyAsciiLetters) {
  EXPECT_TRUE(same_layer_name("Mark", "MARK"));
  EXPECT_FALSE(same_layer_name(" MARK", "MARK"));
  EXPECT_FALSE(same_layer_name("MARK ", "MARK"));
  EXPECT_FALSE(same_layer_name("É", "é"));
  EXPECT_TRUE(same_layer_name("layer_1", "LAYER_1"));
  EXPECT_FALSE(same_layer_name("[", "{"));  // setting bit 0x20 blindly would make these equal
}

}  // namespace
}  // namespace torvane::core
