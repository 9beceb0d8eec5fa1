/*
 * Exercises read_setup_answer from the text of a reply to one of its three outcomes: a usable
 * answer, a list of problems, or another machine. The tests turn machine and preset values into
 * setup JSON, change single keys, wrap the result in a fenced block and read it back with an id
 * source whose draws are predictable. Helpers unwrap the expected outcome and record a failure
 * when another one came back. The rest covers the texts that ask for fixes, the readable part of
 * preset ids, the examples in the prompts and the written JSON form.
 */
#include "setup/setup_answer.hpp"

#include <gtest/gtest.h>

#include "base/json/plain.hpp"
#include "core/machine/machine_json.hpp"
#include "core/preset/preset_json.hpp"
#include "setup/prompt.hpp"
#include "setup/setup_file.hpp"
#include "setup/setup_form.hpp"
#include "setup/tests/setup_fixture.hpp"

namespace torvane::setup {
namespace {

using Problems = std::vector<std::string>;
using testing::calibrated_head;
using testing::generic_machine;
using testing::plasma_preset;

// A machine with a bed, so that it validates.
core::MachineProfile usable(core::MachineProfile m) {
  m.bed_mm = {1500.0, 3000.0};
  return m;
}

// The machine already in use in most tests. Its id, hot folder, notes and offcut values are
// distinctive, so a test can tell a value that was kept from one that came out of the file.
core::MachineProfile in_use_plasma() {
  core::MachineProfile m = usable(generic_machine(core::Process::Plasma));
  m.id = "shop-table";
  m.hot_folder = std::filesystem::path("/srv/table");
  m.recut_clearance_mm = 20.0;
  m.offcut_sizes = {{"offcut", 300.0, 300.0}};
  m.offcut_smallest = 0.75;
  m.setup_notes = {"kept note"};
  return m;
}

nlohmann::json machine_value(const core::MachineProfile& m) { return setup_machine_to_value(to_setup_machine(m)); }

nlohmann::json preset_value(const core::ProcessPreset& p) { return setup_preset_to_value(to_setup_preset(p)); }

// Without a machine the key is left out rather than written as null, while presets is written even
// when empty, as []. The reader treats a missing machine differently depending on the scope.
nlohmann::json setup_file(std::optional<nlohmann::json> machine, std::vector<nlohmann::json> presets) {
  nlohmann::json f = {{"torvane_setup", 1}, {"check", {"Measure the bed."}}, {"sources", {"Manual, page 3"}}};
  if (machine) f["machine"] = *machine;
  f["presets"] = presets;
  return f;
}

std::string reply_of(const nlohmann::json& file) { return "Here it is:\n```json\n" + file.dump(2) + "\n```\nDone."; }

// Draws that give the ids "-0000", "-1000", "-2000", ... in turn.
core::IdRandomSource counting_draw() {
  // The counter sits behind a shared pointer, so copies of the returned function go on counting
  // together. A new call starts again at 0, which lets each test expect -0000 for its first new
  // id. The four characters are base 36 digits with the least significant first, so a draw of 1
  // gives -1000.
  auto n = std::make_shared<unsigned>(0);
  return [n]() -> expected<unsigned __int128, base::Error> { return static_cast<unsigned __int128>((*n)++); };
}

SetupReadOutcome read(const nlohmann::json& file, Scope scope, const std::optional<core::MachineProfile>& target,
                      std::span<const core::ProcessPreset> saved = {}) {
  auto out = read_setup_answer(reply_of(file), scope, target, saved, counting_draw());
  EXPECT_TRUE(out) << out.error().message;
  return out ? *out : SetupReadOutcome(Problems{"read failed"});
}

Problems problems_of(const SetupReadOutcome& o) {
  if (const auto* p = std::get_if<Problems>(&o)) return *p;
  ADD_FAILURE() << "not a problems outcome";
  return {};
}

// On the wrong outcome this records a failure and returns an empty answer. Callers therefore
// assert on the machine or the number of presets before they look inside, or the test would read
// past an empty list.
SetupAnswer answer_of(const SetupReadOutcome& o) {
  if (const auto* a = std::get_if<SetupAnswer>(&o)) return *a;
  if (const auto* p = std::get_if<Problems>(&o)) ADD_FAILURE() << "problems: " << (p->empty() ? "" : p->front());
  else ADD_FAILURE() << "other machine";
  return {};
}

core::ProcessPreset good_preset(double thickness = 6.35, std::uint16_t amps = 65) {
  return plasma_preset("Mild steel", thickness, amps);
}

nlohmann::json faulty_preset() {
  nlohmann::json p = preset_value(good_preset());
  // Zero is still a number, so the structure check passes and only validation objects. That makes
  // this preset fit for telling the two kinds of problem apart.
  p["kerf_mm"] = 0.0;
  return p;
}

TEST(ReadSetupAnswer, AUsableAnswerWithItsParts) {
  const auto answer = answer_of(read(setup_file(machine_value(in_use_plasma()), {preset_value(good_preset())}),
                                     Scope::everything, in_use_plasma()));
  ASSERT_TRUE(answer.machine);
  EXPECT_EQ(answer.machine->id, "shop-table");
  ASSERT_EQ(answer.presets.size(), 1u);
  EXPECT_EQ(answer.presets[0].preset.machine_id, "shop-table");
  // The machine takes over the id of the one in use and needs no draw, so the first draw goes to
  // the preset. The rest of the id is what preset_id_text makes of the material, thickness and
  // amps.
  EXPECT_EQ(answer.presets[0].preset.id, "mild-steel-6p35mm-65a-0000");
  EXPECT_EQ(answer.presets[0].current, std::nullopt);
  EXPECT_EQ(answer.check, Problems{"Measure the bed."});
  EXPECT_EQ(answer.sources, Problems{"Manual, page 3"});
  EXPECT_TRUE(answer.left_out.empty());
}

TEST(ReadSetupAnswer, OutcomeOrder) {
  nlohmann::json file = setup_file(machine_value(in_use_plasma()), {faulty_preset(), preset_value(good_preset(3, 45))});
  // An unknown key is a fault of the whole file, so no answer comes back even though the second
  // preset is good. The kerf problem of the first preset is listed as well, after the structural
  // one, so that one round of fixes can cover both.
  file["zzz"] = 1;
  const Problems problems = problems_of(read(file, Scope::everything, in_use_plasma()));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "zzz isn't part of a Torvane setup file. Remove it.");
  EXPECT_TRUE(problems[1].starts_with("presets[0].kerf_mm: ")) << problems[1];

  // With the structure in order, a faulty preset no longer blocks the others. It moves to left_out
  // with the same text as before, and the 3 mm preset gets through.
  file.erase("zzz");
  const auto answer = answer_of(read(file, Scope::everything, in_use_plasma()));
  ASSERT_EQ(answer.left_out.size(), 1u);
  EXPECT_EQ(answer.left_out[0], problems[1]);
  ASSERT_EQ(answer.presets.size(), 1u);
  EXPECT_EQ(answer.presets[0].preset.thickness_mm, 3.0);

  // The format number is judged before the other keys: the unknown key is back, yet only the newer
  // format is reported.
  file["torvane_setup"] = 2;
  file["zzz"] = 1;
  EXPECT_EQ(problems_of(read(file, Scope::everything, in_use_plasma())),
            Problems{"The file is for a newer Torvane (setup format 2). Update Torvane, or ask for \"torvane_setup\": 1."});
  // The fraction part survives the trip through text, since the JSON library writes 1.0 and reads
  // it back as a floating-point number. The format has to be the whole number 1.
  file["torvane_setup"] = 1.0;
  file.erase("zzz");
  EXPECT_EQ(problems_of(read(file, Scope::everything, in_use_plasma())).front(), "torvane_setup must be 1.");
}

TEST(ReadSetupAnswer, ReplySizeLimit) {
  const std::string file = setup_file(std::nullopt, {preset_value(good_preset())}).dump();
  // Two byte order marks of three bytes each come before a bare object without a fence, and the
  // reader accepts both. The marks and the padding count towards the limit, so the reply is filled
  // up to exactly the largest size allowed; one more space below tips it over.
  std::string reply = "\xEF\xBB\xBF\xEF\xBB\xBF" + file;
  reply.append(max_setup_reply_bytes - reply.size(), ' ');
  const auto exact = read_setup_answer(reply, Scope::presets, in_use_plasma(), {}, counting_draw());
  ASSERT_TRUE(exact);
  EXPECT_TRUE(std::holds_alternative<SetupAnswer>(*exact));
  reply.push_back(' ');
  const auto over = read_setup_answer(reply, Scope::presets, in_use_plasma(), {}, counting_draw());
  ASSERT_TRUE(over);
  EXPECT_EQ(problems_of(*over), Problems{"The answer is too long to be a setup file."});
}

TEST(ReadSetupAnswer, WithAndWithoutAMachine) {
  const nlohmann::json only_presets = setup_file(std::nullopt, {preset_value(good_preset())});
  EXPECT_EQ(problems_of(read(only_presets, Scope::everything, std::nullopt)),
            Problems{"The file has no machine. Send the machine and the presets together."});
  // With no machine in use, the presets scope takes the process from the file itself and leaves
  // machine_id empty.
  const auto presets = answer_of(read(only_presets, Scope::presets, std::nullopt));
  EXPECT_EQ(presets.machine, std::nullopt);
  ASSERT_EQ(presets.presets.size(), 1u);
  EXPECT_EQ(presets.presets[0].preset.process, core::Process::Plasma);
  EXPECT_EQ(presets.presets[0].preset.machine_id, "");

  // When the only preset is faulty there is nothing left to offer, so its problem becomes the
  // outcome instead of an entry in left_out.
  const Problems faulty = problems_of(read(setup_file(std::nullopt, {faulty_preset()}), Scope::presets, std::nullopt));
  ASSERT_EQ(faulty.size(), 1u);
  EXPECT_TRUE(faulty[0].starts_with("presets[0].kerf_mm: "));
  EXPECT_EQ(problems_of(read(setup_file(std::nullopt, {}), Scope::presets, std::nullopt)),
            Problems{"The file has no presets. Ask for the ones you want."});
  nlohmann::json not_a_list = setup_file(std::nullopt, {});
  // Null doesn't count as an empty list here; it is reported as a value of the wrong type.
  not_a_list["presets"] = nullptr;
  EXPECT_EQ(problems_of(read(not_a_list, Scope::presets, in_use_plasma())),
            Problems{"presets should be a list [...] of presets."});
}

TEST(ReadSetupAnswer, MachineOverTheMachineInUse) {
  const core::MachineProfile target = in_use_plasma();
  nlohmann::json m = machine_value(target);
  // These keys belong to the machine in use, not to the file. They are passed over without a
  // problem, and the values of the target must come out unchanged.
  m["id"] = "evil";
  m["hot_folder"] = "/etc";
  m["setup_notes"] = {"file note"};
  m["recut_clearance_mm"] = 1.0;
  m["offcut_smallest"] = 0.1;
  m["about"] = "file about";
  // A missing key keeps the value in use, whereas the empty list set further down is a real value
  // and clears the layers.
  m.erase("mark_layers");
  const auto kept = answer_of(read(setup_file(m, {}), Scope::change, target)).machine;
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->id, "shop-table");
  EXPECT_EQ(kept->hot_folder, target.hot_folder);
  EXPECT_EQ(kept->setup_notes, target.setup_notes);
  EXPECT_EQ(kept->recut_clearance_mm, 20.0);
  EXPECT_EQ(kept->offcut_sizes, target.offcut_sizes);
  EXPECT_EQ(kept->offcut_smallest, 0.75);
  EXPECT_EQ(kept->about, "");
  EXPECT_EQ(kept->mark_layers, target.mark_layers);

  m["mark_layers"] = nlohmann::json::array();
  EXPECT_TRUE(answer_of(read(setup_file(m, {}), Scope::change, target)).machine->mark_layers.empty());
}

TEST(ReadSetupAnswer, BevelHeadRules) {
  core::MachineProfile calibrated = in_use_plasma();
  calibrated.post.bevel = calibrated_head();
  nlohmann::json m = machine_value(calibrated);
  // The head in use has been calibrated, so its tilt side (Left) and pivot height (12.5) outrank
  // the file's Right and 3.0. The tilt limit isn't a calibrated value and follows the file, to 40.
  // No coupon note is added, as the check list still holds just the file's own entry.
  m["post"]["bevel"]["pivot_height_mm"] = 3.0;
  m["post"]["bevel"]["max_tilt_deg"] = 40.0;
  m["post"]["bevel"]["positive_tilt"] = "Right";
  const auto over_calibrated = answer_of(read(setup_file(m, {}), Scope::change, calibrated));
  ASSERT_TRUE(over_calibrated.machine && over_calibrated.machine->post.bevel);
  EXPECT_EQ(over_calibrated.machine->post.bevel->positive_tilt, core::TiltSide::Left);
  EXPECT_EQ(over_calibrated.machine->post.bevel->pivot_height_mm, 12.5);
  EXPECT_EQ(over_calibrated.machine->post.bevel->max_tilt_deg, 40.0);
  EXPECT_EQ(over_calibrated.check, Problems{"Measure the bed."});

  // A missing bevel key keeps the whole calibrated head, while an explicit null takes the head off
  // the machine.
  nlohmann::json no_key = m;
  no_key["post"].erase("bevel");
  EXPECT_EQ(answer_of(read(setup_file(no_key, {}), Scope::change, calibrated)).machine->post.bevel,
            calibrated.post.bevel);
  nlohmann::json null_head = m;
  null_head["post"]["bevel"] = nullptr;
  EXPECT_EQ(answer_of(read(setup_file(null_head, {}), Scope::change, calibrated)).machine->post.bevel, std::nullopt);

  // On a first setup there is no calibration to keep. The pivot height is taken from the file, but
  // its tilt side is dropped and stays unset, and a note to run the bevel coupon is added after
  // the file's own checks.
  const auto first_setup = answer_of(read(setup_file(m, {}), Scope::everything, std::nullopt));
  ASSERT_TRUE(first_setup.machine && first_setup.machine->post.bevel);
  EXPECT_EQ(first_setup.machine->post.bevel->positive_tilt, std::nullopt);
  EXPECT_EQ(first_setup.machine->post.bevel->pivot_height_mm, 3.0);
  ASSERT_EQ(first_setup.check.size(), 2u);
  EXPECT_EQ(first_setup.check.back(), bevel_coupon_note());
  EXPECT_TRUE(first_setup.check.back().starts_with("Dry run the bevel coupon "));
}

TEST(ReadSetupAnswer, NewMachineIds) {
  nlohmann::json m = machine_value(usable(generic_machine(core::Process::Plasma)));
  m["name"] = "Shop Table 5x10";
  const auto named = answer_of(read(setup_file(m, {}), Scope::everything, std::nullopt));
  ASSERT_TRUE(named.machine);
  // The name is put in lowercase with dashes for its spaces, and the first draw supplies the
  // ending.
  EXPECT_EQ(named.machine->id, "shop-table-5x10-0000");

  // "mill" in base 36, least significant first: the built-in "grbl-mill".
  const unsigned __int128 mill = 22 + 18 * 36 + 21 * 36 * 36 + 21 * 36 * 36 * 36;
  // The first draw would give grbl-mill, an id that a built-in profile already has, so the reader
  // must draw again; the second draw, 1, gives grbl-1000. The list has to hold a value for each
  // draw, since taking the front of an empty vector is undefined.
  auto draws = std::make_shared<std::vector<unsigned __int128>>(std::vector<unsigned __int128>{mill, 1});
  const core::IdRandomSource draw = [draws]() -> expected<unsigned __int128, base::Error> {
    const auto v = draws->front();
    draws->erase(draws->begin());
    return v;
  };
  m["name"] = "grbl";
  const auto out = read_setup_answer(reply_of(setup_file(m, {})), Scope::everything, std::nullopt, {}, draw);
  ASSERT_TRUE(out);
  EXPECT_EQ(answer_of(*out).machine->id, "grbl-1000");
}

TEST(ReadSetupAnswer, OtherMachine) {
  const core::MachineProfile plasma = in_use_plasma();
  nlohmann::json laser = machine_value(usable(generic_machine(core::Process::Laser)));
  // The controller text picks the built-in profile offered as the base for the other process. A
  // controller that no profile knows falls back to the generic one, as the next case shows.
  laser["controller"] = "GRBL 1.1";
  auto other = read(setup_file(laser, {}), Scope::everything, plasma);
  ASSERT_TRUE(std::holds_alternative<OtherMachine>(other));
  EXPECT_EQ(std::get<OtherMachine>(other).process, core::Process::Laser);
  EXPECT_EQ(std::get<OtherMachine>(other).base->id, "grbl-laser");

  laser["controller"] = "Something else";
  other = read(setup_file(laser, {}), Scope::everything, plasma);
  ASSERT_TRUE(std::holds_alternative<OtherMachine>(other));
  EXPECT_EQ(std::get<OtherMachine>(other).base->id, "generic-laser");

  // Another machine is offered only if the file's machine would be usable. A rapid speed of zero
  // spoils that, so the outcome is a problem about the process, and the speed itself isn't
  // mentioned.
  laser["rapid_mm_min"] = 0.0;
  EXPECT_EQ(problems_of(read(setup_file(laser, {}), Scope::everything, plasma)),
            Problems{"machine.process is \"Laser\", but this machine is set up for plasma cutting. Set it to \"Plasma\"."});
  // A word that names no process gets the same message, with the word quoted as it was written.
  laser["process"] = "Router";
  EXPECT_EQ(problems_of(read(setup_file(laser, {}), Scope::everything, plasma)),
            Problems{"machine.process is \"Router\", but this machine is set up for plasma cutting. Set it to \"Plasma\"."});

  // One controller, two profiles: the bevel head decides.
  const core::MachineProfile in_use_laser = usable(generic_machine(core::Process::Laser));
  core::MachineProfile hypertherm;
  for (auto& p : core::builtin_profiles_for_process(core::Process::Plasma))
    if (p.id == "hypertherm-phoenix-bevel") hypertherm = usable(p);
  nlohmann::json with_head = machine_value(hypertherm);
  // The two Hypertherm cases differ only in the head, so the test makes no sense if the chosen
  // profile has none.
  ASSERT_TRUE(with_head["post"]["bevel"].is_object());
  other = read(setup_file(with_head, {}), Scope::everything, in_use_laser);
  ASSERT_TRUE(std::holds_alternative<OtherMachine>(other));
  EXPECT_EQ(std::get<OtherMachine>(other).base->id, "hypertherm-phoenix-bevel");
  with_head["post"]["bevel"] = nullptr;
  other = read(setup_file(with_head, {}), Scope::everything, in_use_laser);
  ASSERT_TRUE(std::holds_alternative<OtherMachine>(other));
  EXPECT_EQ(std::get<OtherMachine>(other).base->id, "hypertherm-phoenix");

  // The presets scope: every preset names one other process.
  const auto two_plasma = read(setup_file(std::nullopt, {preset_value(good_preset()), preset_value(good_preset(3))}),
                               Scope::presets, in_use_laser);
  ASSERT_TRUE(std::holds_alternative<OtherMachine>(two_plasma));
  // Presets carry no controller to match, so there is no base profile to offer, just the process.
  EXPECT_EQ(std::get<OtherMachine>(two_plasma), (OtherMachine{core::Process::Plasma, std::nullopt}));
  // With one Plasma and one Mill preset there is no single other process to switch to. Each preset
  // then gets its own problem, naming the process of the machine in use.
  nlohmann::json mill = preset_value(good_preset(3));
  mill["process"] = "Mill";
  const Problems mixed = problems_of(read(setup_file(std::nullopt, {preset_value(good_preset()), mill}),
                                          Scope::presets, in_use_laser));
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0],
            "presets[0].process is \"Plasma\", but this machine is set up for laser cutting. Make it a \"Laser\" preset.");
  EXPECT_EQ(mixed[1],
            "presets[1].process is \"Mill\", but this machine is set up for laser cutting. Make it a \"Laser\" preset.");
}

TEST(ReadSetupAnswer, PresetLoop) {
  const core::MachineProfile target = in_use_plasma();
  nlohmann::json lower = preset_value(good_preset());
  // Process words are matched with their case, so even the right process is refused in lowercase.
  lower["process"] = "plasma";
  EXPECT_EQ(problems_of(read(setup_file(std::nullopt, {lower}), Scope::presets, target)),
            Problems{"presets[0].process is \"plasma\", but this machine is set up for plasma cutting. Make it a "
                     "\"Plasma\" preset."});

  // 6.35 - 6.30 is within 0.05 as doubles; 6.40 - 6.35 is 0.0500000000000007.
  const auto near = answer_of(read(
      setup_file(std::nullopt, {preset_value(good_preset(6.30)), preset_value(good_preset(6.35))}), Scope::presets,
      target));
  EXPECT_EQ(near.presets.size(), 1u);
  // The later of two presets that match is the one left out, and the first keeps its place in the
  // answer.
  EXPECT_EQ(near.left_out, Problems{"presets[1] has the same material, thickness and amps as presets[0]. Keep one."});
  const auto apart = answer_of(read(
      setup_file(std::nullopt, {preset_value(good_preset(6.35)), preset_value(good_preset(6.40))}), Scope::presets,
      target));
  EXPECT_EQ(apart.presets.size(), 2u);
  EXPECT_TRUE(apart.left_out.empty());
  EXPECT_NE(apart.presets[0].preset.id, apart.presets[1].preset.id);

  // The saved preset is 0.02 mm from the 6.35 in the file, close enough to count as the same one.
  // Its twin for another machine comes first in the list, so a match that ignored machine_id would
  // pick the wrong preset.
  core::ProcessPreset saved = good_preset(6.33);
  saved.id = "mild-steel-saved";
  saved.machine_id = "shop-table";
  saved.bevel = {{30.0, 31.0, 1.6, 2000.0, 0.2}};
  core::ProcessPreset elsewhere = saved;
  elsewhere.id = "other-machines";
  elsewhere.machine_id = "other-table";
  const std::vector<core::ProcessPreset> saved_presets{elsewhere, saved};
  const auto matched = answer_of(read(setup_file(std::nullopt, {preset_value(good_preset(6.35))}), Scope::presets,
                                      target, saved_presets));
  ASSERT_EQ(matched.presets.size(), 1u);
  // The match updates the saved preset: it keeps its id and its bevel rows, takes the thickness
  // from the file, and current holds the saved state as it was, for comparison.
  EXPECT_EQ(matched.presets[0].preset.id, "mild-steel-saved");
  EXPECT_EQ(matched.presets[0].preset.bevel, saved.bevel);
  EXPECT_EQ(matched.presets[0].preset.thickness_mm, 6.35);
  EXPECT_EQ(matched.presets[0].current, saved);

  // The first entry alone is the preset of the other machine. Nothing matches, so the preset
  // counts as new and gets a drawn id.
  const auto fresh = answer_of(read(setup_file(std::nullopt, {preset_value(good_preset(6.35))}), Scope::presets,
                                    target, std::span(saved_presets).first(1)));
  EXPECT_EQ(fresh.presets[0].preset.id, "mild-steel-6p35mm-65a-0000");
  EXPECT_EQ(fresh.presets[0].current, std::nullopt);

  const core::IdRandomSource broken = []() -> expected<unsigned __int128, base::Error> {
    return unexpected(base::Error{"no random source"});
  };
  // The helper read would record a failure here, so the reader is called directly. A failing id
  // source comes back as an error, not as a problem for the user to fix in the file.
  const auto failed = read_setup_answer(reply_of(setup_file(std::nullopt, {preset_value(good_preset())})),
                                        Scope::presets, target, {}, broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no random source");

  core::MachineProfile thc = target;
  // The file brings no machine, so its presets are checked against the post in use. That post
  // writes a voltage which this preset doesn't have, although the preset is valid on its own.
  thc.post.before_pierce = {"M67 E0 Q{thc_volts}"};
  EXPECT_EQ(problems_of(read(setup_file(std::nullopt, {preset_value(good_preset())}), Scope::presets, thc)),
            Problems{"presets[0] with this post: This post writes the THC voltage into the file, but the preset has "
                     "none. Set it in Settings > Presets."});
}

TEST(ReadSetupAnswer, OneSavedPresetIsClaimedOnce) {
  core::ProcessPreset saved = good_preset(6.33);
  saved.id = "mild-steel-saved";
  saved.machine_id = "shop-table";
  const std::vector<core::ProcessPreset> saved_presets{saved};
  // At 6.30 and 6.36 the two presets are 0.06 apart and don't match each other, but each is 0.03
  // from the saved 6.33. The first one claims it; letting the second claim it too would give two
  // presets with one id, so it is left out as a duplicate.
  const auto answer = answer_of(read(setup_file(std::nullopt, {preset_value(good_preset(6.30)), preset_value(good_preset(6.36))}),
                                     Scope::presets, in_use_plasma(), saved_presets));
  ASSERT_EQ(answer.presets.size(), 1u);
  EXPECT_EQ(answer.presets[0].preset.id, "mild-steel-saved");
  EXPECT_EQ(answer.presets[0].current, saved);
  EXPECT_EQ(answer.left_out, Problems{"presets[1] has the same material, thickness and amps as presets[0]. Keep one."});
}

TEST(ReadSetupAnswer, UnsafeNamesNeverMakeAMachine) {
  nlohmann::json m = machine_value(in_use_plasma());
  // Slashes and dots break the rule of letters and digits, and one such fault is enough to refuse
  // the whole machine.
  m["post"]["file_extension"] = "nc/../../x";
  EXPECT_EQ(problems_of(read(setup_file(m, {}), Scope::change, in_use_plasma())),
            Problems{"machine.post.file_extension: Use letters and digits only for the file extension, without the dot."});

  // The id comes from the machine in use, not from the file, and is checked all the same.
  core::MachineProfile base = in_use_plasma();
  base.id = "../x";
  EXPECT_EQ(problems_of(read(setup_file(machine_value(base), {}), Scope::change, base)),
            Problems{"machine.id: Use 1 to 64 lowercase letters, digits, and dashes for the ID."});
}

TEST(SetupFixRequests, OneLinePerProblem) {
  const Problems two{"first problem", "second problem"};
  EXPECT_EQ(setup_fix_request_text(two),
            "Torvane couldn't use the file yet. Fix these, keep everything else as it is, and send the whole file "
            "again in one ```json block:\n- first problem\n- second problem\n");
  // This text asks for the listed presets alone, where the one above wants the whole file again.
  EXPECT_EQ(setup_presets_fix_request_text(two),
            "Torvane can't use these presets yet. Fix them and send only those presets again, in a setup file in one "
            "```json block:\n- first problem\n- second problem\n");
}

TEST(PresetIdText, ByProcess) {
  core::ProcessPreset p = good_preset(6.35, 65);
  EXPECT_EQ(preset_id_text(p), "mild-steel-6p35mm-65a");
  p.material = "";
  EXPECT_EQ(preset_id_text(p), "preset-6p35mm-65a");
  p.material = "A very long material name that goes on and on";
  // The material part is cut to 40 characters, here in the middle of the word "and".
  EXPECT_EQ(preset_id_text(p), "a-very-long-material-name-that-goes-on-a-6p35mm-65a");
  p.process = core::Process::Laser;
  p.laser = core::LaserSettings{80.0, 1};
  p.material = "Birch";
  EXPECT_EQ(preset_id_text(p), "birch-6p35mm-80pct");
  // The laser settings stay in place from the step before, so this also shows that the process
  // alone decides which settings end the id.
  p.process = core::Process::Mill;
  p.mill = core::MillSettings{};
  p.mill->tool_diameter_mm = 6.35;
  EXPECT_EQ(preset_id_text(p), "birch-6p35mm-6p35mm-tool");
  // A waterjet preset without waterjet settings falls back to its amps; once they are set, the
  // quality takes their place.
  p.process = core::Process::Waterjet;
  EXPECT_EQ(preset_id_text(p), "birch-6p35mm-65a");
  p.waterjet = core::WaterjetSettings{3};
  EXPECT_EQ(preset_id_text(p), "birch-6p35mm-q3");
}

// Every prompt's example block, read back in its own scope, has no
// structural problem: only the example's zero numbers fail validation.
TEST(ReadSetupAnswer, PromptExamplesReadBack) {
  for (const core::Process process :
       {core::Process::Plasma, core::Process::Laser, core::Process::Mill, core::Process::Waterjet}) {
    const core::MachineProfile machine = generic_machine(process);
    for (const Scope scope : {Scope::everything, Scope::presets, Scope::change}) {
      SCOPED_TRACE(fmt::format("{} {}", static_cast<int>(process), static_cast<int>(scope)));
      const std::string prompt = build_setup_prompt(scope, machine, {});
      // The search runs from the back, so that the last fenced block in the prompt is the one
      // read.
      const auto at = prompt.rfind("```json\n");
      ASSERT_NE(at, std::string::npos);
      const auto out = read_setup_answer(prompt.substr(at), scope, machine, {}, counting_draw());
      ASSERT_TRUE(out);
      Problems all;
      // Problems may come back as the outcome or as left_out entries beside a usable part, so both
      // are gathered in one list.
      if (const auto* p = std::get_if<Problems>(&*out)) all = *p;
      if (const auto* a = std::get_if<SetupAnswer>(&*out)) all = a->left_out;
      EXPECT_FALSE(std::holds_alternative<OtherMachine>(*out));
      // An empty list would let the loop below pass without checking a thing. The four phrases it
      // looks for belong to the structural messages: unknown setting, wrong type, null where none
      // is allowed, and unknown key in the file.
      EXPECT_FALSE(all.empty());
      for (const auto& problem : all) {
        EXPECT_EQ(problem.find("isn't a Torvane setting"), std::string::npos) << problem;
        EXPECT_EQ(problem.find("should be"), std::string::npos) << problem;
        EXPECT_EQ(problem.find("can't be null"), std::string::npos) << problem;
        EXPECT_EQ(problem.find("isn't part of"), std::string::npos) << problem;
      }
    }
  }
}

TEST(SetupAnswerForms, WrittenWithTheirKeys) {
  SetupAnswer answer;
  answer.presets.push_back({good_preset(), std::nullopt});
  const auto text = base::json::write_text(answer, base::json::Style::compact);
  ASSERT_TRUE(text);
  // Absent values are written as null rather than left out, and the keys keep a fixed order. Only
  // the two ends of the text are compared, so the fields of the preset itself may change freely.
  EXPECT_TRUE(text->starts_with("{\"machine\":null,\"presets\":[{\"preset\":{")) << *text;
  EXPECT_TRUE(text->ends_with(",\"current\":null}],\"left_out\":[],\"check\":[],\"sources\":[]}")) << *text;
  const auto other = base::json::write_text(OtherMachine{core::Process::Laser, std::nullopt}, base::json::Style::compact);
  EXPECT_EQ(*other, "{\"process\":\"Laser\",\"base\":null}");
}

}  // namespace
}  // namespace torvane::setup
