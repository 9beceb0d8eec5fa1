/*
 * Turns a reply that holds a setup file into one outcome: a list of problems, a pointer to another
 * kind of machine, or an answer with the machine, the accepted presets and the problems of those
 * left out. read_setup_answer finds the JSON, checks the file as a whole, settles the machine and
 * process, and then hands the presets one by one to read_one_preset. The steps share one
 * AnswerReading, where a file problem refuses the whole reply and a preset problem only its
 * preset. The machine must be settled before the first preset, because presets are checked against
 * it and against those accepted earlier.
 */
#include "setup/setup_answer.hpp"

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "core/files/errors.hpp"
#include "core/preset/preset_store.hpp"
#include "core/preset/preset_validate.hpp"
#include "post/generate_sample.hpp"
#include "setup/setup_file.hpp"
#include "setup/setup_templates.hpp"

namespace torvane::setup {

namespace {

// A key outside this list is a problem for the whole file, so a new section has to be named here
// as well as read.
constexpr std::array<std::string_view, 5> setup_file_top_keys{"check", "machine", "presets", "sources",
                                                              "torvane_setup"};
// These are dropped before the template check, so a value given for them is not judged.
// read_preset_value and read_one_preset fill them in afterwards.
constexpr std::array<std::string_view, 3> preset_keys_never_read{"schema", "id", "machine_id"};

// The word for what else two same presets share.
std::string_view sameness_word(core::Process p) {
  switch (p) {
    case core::Process::Plasma: return "amps";
    case core::Process::Laser: return "power";
    case core::Process::Mill: return "tool";
    case core::Process::Waterjet: return "quality";
  }
  return "amps";
}

std::string preset_process_problem(std::string_view path, std::string_view given, core::Process p) {
  return fmt::format("{}.process is \"{}\", but this machine is set up for {}. Make it a \"{}\" preset.", path, given,
                     core::process_words(p), process_name(p));
}

std::string duplicate_preset_problem(std::string_view path, core::Process p, std::size_t earlier) {
  return fmt::format("{} has the same material, thickness and {} as presets[{}]. Keep one.", path, sameness_word(p),
                     earlier);
}

// A preset taken so far, with its index in the file and the saved preset it
// claimed, if any.
struct AcceptedPreset {
  // Refused items leave gaps, so this can differ from the position in `accepted`. Problem texts
  // quote this one, which the reader can find in the file.
  std::size_t index = 0;
  SetupPresetEntry entry;
  std::optional<std::size_t> claimed;  // index into the saved presets
};

// The state of one reading.
struct AnswerReading {
  Scope scope;
  // This and `draw` are references and `saved` is a view, so a reading must not outlive the
  // arguments of read_setup_answer.
  const std::optional<core::MachineProfile>& target;
  std::span<const core::ProcessPreset> saved;
  const core::IdRandomSource& draw;
  // One entry here refuses the whole reply, while the entries of preset_problems become the
  // left_out list when there is still something to answer with.
  std::vector<std::string> file_problems;
  std::vector<std::string> preset_problems;
  std::optional<core::MachineProfile> machine;  // the new machine
  // Empty when the file's machine failed or there is no target. The sample program is then skipped
  // and machine_id stays empty.
  std::optional<core::MachineProfile> m;        // the machine the presets are for
  core::Process p = core::Process::Plasma;
  std::vector<AcceptedPreset> accepted;
};

// --- the file as a whole ------------------------------------------------------

void note_unknown_top_level_keys(const nlohmann::json& file, std::vector<std::string>& problems) {
  for (const auto& [key, value] : file.items())
    if (std::find(setup_file_top_keys.begin(), setup_file_top_keys.end(), key) == setup_file_top_keys.end())
      problems.push_back(unknown_top_level_key_problem(key));
}

// A newer format's problem ends the reading; the others are kept.
std::optional<std::string> check_format_version(const nlohmann::json& file, std::vector<std::string>& problems) {
  const auto found = file.find("torvane_setup");
  // Only a non-negative whole number is compared. A missing key, a text, 1.0 or -1 falls through
  // to the general version problem, and so does a number below the current format.
  if (found != file.end() && found->is_number_unsigned()) {
    const auto n = found->get<std::uint64_t>();
    if (n == setup_format_version) return std::nullopt;
    // Returned and not added to the list, so the caller stops and the rest of a newer file is not
    // judged by the rules of this format.
    if (n > setup_format_version) return newer_format_problem(std::to_string(n));
  }
  problems.push_back(format_version_problem());
  return std::nullopt;
}

// The presets scope: the file's machine and presets all name one process
// other than the target's.
std::optional<OtherMachine> other_machine_of_presets(const nlohmann::json& file,
                                                     const std::optional<core::MachineProfile>& target) {
  const core::Process in_use = target ? target->process : core::Process::Plasma;
  std::optional<core::Process> candidate;
  // Takes a process only if it is known, differs from the one in use and agrees with those taken
  // before. With a plasma target, two laser presets pass, but laser with mill, or a single plasma
  // preset, ends the search and the presets are read in the normal way.
  const auto take = [&](std::optional<core::Process> process) {
    if (!process || *process == in_use || (candidate && *candidate != *process)) return false;
    candidate = process;
    return true;
  };
  const auto machine = file.find("machine");
  const bool has_machine = machine != file.end() && !machine->is_null();
  if (has_machine && !(machine->is_object() && take(file_machine_process(*machine)))) return std::nullopt;
  const auto presets = file.find("presets");
  if (presets != file.end() && presets->is_array()) {
    for (const auto& item : *presets) {
      if (!item.is_object() || !item.contains("process")) return std::nullopt;
      const nlohmann::json& process = item["process"];
      // The process may be given as a plain name or as an object whose single key is the name. An
      // object with more keys names none, which ends the search.
      std::optional<core::Process> named;
      if (process.is_string())
        named = process_named(process.get_ref<const std::string&>());
      else if (process.is_object() && process.size() == 1)
        named = process_named(process.begin().key());
      if (!take(named)) return std::nullopt;
    }
  }
  // Without a machine and with an empty presets list nothing points to another machine.
  if (!candidate) return std::nullopt;
  OtherMachine out{*candidate, std::nullopt};
  // The process alone is enough for this outcome; the base is added only when find_other_machine
  // has one.
  if (has_machine)
    if (auto other = find_other_machine(*machine, target)) out.base = std::move(other->base);
  return out;
}

// --- one preset, step by step -----------------------------------------------------

void drop_preset_keys_never_read(nlohmann::json& item) {
  if (!item.is_object()) return;
  for (const auto key : preset_keys_never_read) item.erase(std::string(key));
}

std::optional<core::ProcessPreset> read_preset_value(AnswerReading& r, nlohmann::json& item, std::string_view path) {
  item["schema"] = 3;
  item["id"] = "new";
  auto read = core::deserialize_process_preset_from_json_value(item);
  if (!read) {
    r.preset_problems.push_back(fmt::format("{}: {}", path, read.error().message));
    return std::nullopt;
  }
  // Trimmed here so that the duplicate checks and the id text work on the material without outer
  // spaces.
  read->name = std::string(base::trim_white_space(read->name));
  read->material = std::string(base::trim_white_space(read->material));
  return std::move(*read);
}

// The first accepted preset that cuts the same, by its file index.
std::optional<std::size_t> same_as_accepted(const AnswerReading& r, const core::ProcessPreset& preset) {
  for (const auto& a : r.accepted)
    if (core::is_same_cut_preset(a.entry.preset, preset)) return a.index;
  return std::nullopt;
}

// The first saved preset of the same machine that cuts the same.
std::optional<std::size_t> same_as_saved(const AnswerReading& r, const core::ProcessPreset& preset) {
  // The preset's machine_id must be set before this call, since saved presets of other machines
  // are passed over.
  for (std::size_t i = 0; i < r.saved.size(); ++i)
    if (r.saved[i].machine_id == preset.machine_id && core::is_same_cut_preset(r.saved[i], preset)) return i;
  return std::nullopt;
}

std::optional<std::size_t> claimed_by(const AnswerReading& r, std::size_t saved_index) {
  // An empty `claimed` equals no index, so presets that are new are passed over.
  for (const auto& a : r.accepted)
    if (a.claimed == saved_index) return a.index;
  return std::nullopt;
}

expected<std::string, base::Error> new_preset_id(const AnswerReading& r, const core::ProcessPreset& preset) {
  // Ids given out earlier in this reading count as taken too, since those presets are not among
  // the saved ones yet.
  std::vector<core::ProcessPreset> taken(r.saved.begin(), r.saved.end());
  for (const auto& a : r.accepted) taken.push_back(a.entry.preset);
  std::string base = core::slug_from_name(preset_id_text(preset));
  if (base.empty()) base = "preset";
  return core::unique_preset_id_from_slug(base, taken, r.draw);
}

bool preset_is_valid(AnswerReading& r, const core::ProcessPreset& preset, std::string_view path) {
  const auto list = core::validate_process_preset(preset);
  for (const auto& p : list.problems)
    r.preset_problems.push_back(fmt::format("{}.{}{}: {}", path, list.prefix, p.path, p.message));
  return list.problems.empty();
}

// The findings of the sample program of the machine and preset.
bool sample_program_runs(AnswerReading& r, const core::ProcessPreset& preset, std::string_view path) {
  // Without a machine there is no post to run the preset through, so it passes this step.
  if (!r.m) return true;
  std::vector<std::string> findings;
  const auto sheet = post::generate_sample_gcode(*r.m, preset);
  // A failed generation gives one finding. A finished one can still refuse the preset, but only
  // through issues of severity Error.
  if (!sheet) {
    findings.push_back(core::fmt_generate_error(sheet.error()));
  } else {
    for (const auto& issue : sheet->issues)
      if (issue.severity == geometry::Severity::Error) findings.push_back(issue.message);
  }
  for (const auto& f : findings) r.preset_problems.push_back(fmt::format("{} with this post: {}", path, f));
  return findings.empty();
}

// One item of the presets list; a refused item notes its problems.
expected<void, base::Error> read_one_preset(AnswerReading& r, nlohmann::json item, std::size_t i,
                                            const nlohmann::json& templ) {
  const std::string path = fmt::format("presets[{}]", i);
  drop_preset_keys_never_read(item);
  // This comes before the template check because the template is the one for r.p, and a preset of
  // another process would be measured against the wrong shape. Only a process given as plain text
  // is caught here; other forms are compared again once the preset has been read.
  if (item.is_object() && item.contains("process") && item["process"].is_string() &&
      item["process"].get_ref<const std::string&>() != process_name(r.p)) {
    r.preset_problems.push_back(preset_process_problem(path, item["process"].get_ref<const std::string&>(), r.p));
    return {};
  }
  // The template check reports by appending to a list that may already hold problems of earlier
  // items, so growth is the sign of failure: 2 before and 2 after means that this item passed.
  const std::size_t before = r.preset_problems.size();
  check_against_template(path, "", item, templ, preset_may_be_null_paths(r.p), r.preset_problems);
  if (r.preset_problems.size() != before) return {};
  auto read = read_preset_value(r, item, path);
  if (!read) return {};
  core::ProcessPreset preset = std::move(*read);
  if (preset.process != r.p) {
    r.preset_problems.push_back(preset_process_problem(path, process_name(preset.process), r.p));
    return {};
  }
  if (const auto earlier = same_as_accepted(r, preset)) {
    r.preset_problems.push_back(duplicate_preset_problem(path, r.p, *earlier));
    return {};
  }
  preset.machine_id = r.m ? r.m->id : std::string();

  AcceptedPreset accepted;
  accepted.index = i;
  // A preset that cuts the same as a saved one becomes an update of it: it takes over the saved id
  // and bevel, and `current` carries the saved version along. Otherwise it gets a new id.
  if (const auto saved = same_as_saved(r, preset)) {
    // An item that got past same_as_accepted can still match a saved preset that is already
    // claimed. The first holder keeps it, so one saved id is not given to two presets.
    if (const auto holder = claimed_by(r, *saved)) {
      r.preset_problems.push_back(duplicate_preset_problem(path, r.p, *holder));
      return {};
    }
    preset.id = r.saved[*saved].id;
    preset.bevel = r.saved[*saved].bevel;
    accepted.entry.current = r.saved[*saved];
    accepted.claimed = *saved;
  } else {
    auto id = new_preset_id(r, preset);
    // Failing to make an id ends the whole reading with an error; it is not noted as a problem of
    // this preset.
    if (!id) return unexpected(id.error());
    preset.id = std::move(*id);
  }
  // Validation waits until the id, machine_id and bevel are filled in, so it judges the preset as
  // it will be returned. The sample program is generated only for a preset that passed.
  if (!preset_is_valid(r, preset, path)) return {};
  if (!sample_program_runs(r, preset, path)) return {};
  accepted.entry.preset = std::move(preset);
  // Only presets that passed every step are kept for later comparisons, so a refused item does not
  // turn a good copy further down into a duplicate.
  r.accepted.push_back(std::move(accepted));
  return {};
}

// --- the outcome -----------------------------------------------------------------

bool needs_bevel_coupon_note(const std::optional<core::MachineProfile>& machine) {
  return machine && machine->post.bevel && !machine->post.bevel->positive_tilt;
}

SetupReadOutcome answer_outcome(AnswerReading& r, std::vector<std::string> check, std::vector<std::string> sources) {
  // The accepted presets are given up here, but the preset problems are sent along after the file
  // problems, so both can be fixed in one round.
  if (!r.file_problems.empty()) {
    std::vector<std::string> all = std::move(r.file_problems);
    all.insert(all.end(), r.preset_problems.begin(), r.preset_problems.end());
    return all;
  }
  // Preset problems become a refusal only when nothing else is left to return. A new machine on
  // its own is still an answer, even if each of its presets was left out.
  if (!r.machine && r.accepted.empty()) {
    if (r.preset_problems.empty()) return std::vector<std::string>{"The file has no presets. Ask for the ones you want."};
    return std::move(r.preset_problems);
  }
  SetupAnswer answer;
  answer.machine = std::move(r.machine);
  for (auto& a : r.accepted) answer.presets.push_back(std::move(a.entry));
  answer.left_out = std::move(r.preset_problems);
  answer.check = std::move(check);
  // This looks at the answer's machine, since r.machine has been moved from. The note is therefore
  // added only for a machine that the file brought, not for an existing target.
  if (needs_bevel_coupon_note(answer.machine)) answer.check.emplace_back(bevel_coupon_note());
  answer.sources = std::move(sources);
  return answer;
}

std::string_view without_byte_order_marks(std::string_view reply) {
  // The UTF-8 form of U+FEFF. Several marks in a row are removed, but one after other text stays.
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (reply.starts_with(bom)) reply.remove_prefix(bom.size());
  return reply;
}

std::string problem_lines(std::string head, std::span<const std::string> items) {
  head += '\n';
  for (const auto& item : items) {
    head += "- ";
    head += item;
    head += '\n';
  }
  return head;
}

}  // namespace

std::string_view bevel_coupon_note() {
  return "Dry run the bevel coupon with the torch or jet off (Settings > Presets > Bevel > Calibrate from a Coupon): "
         "on its V side the head should lean in over the part. Then set Positive A Leans in Settings > Machine > "
         "Bevel Head; nothing tilts until it is set.";
}

std::string preset_id_text(const core::ProcessPreset& preset) {
  std::string base = core::slug_from_name(preset.material);
  // The cut can land just behind a hyphen, so trailing hyphens are removed after it and not
  // before. A material that leaves no slug at all becomes "preset".
  if (base.size() > 40) base.resize(40);
  while (!base.empty() && base.back() == '-') base.pop_back();
  if (base.empty()) base = "preset";
  const std::string thickness = number_word(preset.thickness_mm);
  // Each process ends the text with the value that tells its presets apart. A slug "mild-steel"
  // with a thickness word of "6" and 45 amps gives "mild-steel-6mm-45a". A laser, mill or waterjet
  // preset without its own settings falls through to the amps form.
  if (preset.process == core::Process::Laser && preset.laser)
    return fmt::format("{}-{}mm-{}pct", base, thickness, number_word(preset.laser->power_percent));
  if (preset.process == core::Process::Mill && preset.mill)
    return fmt::format("{}-{}mm-{}mm-tool", base, thickness, number_word(preset.mill->tool_diameter_mm));
  if (preset.process == core::Process::Waterjet && preset.waterjet)
    return fmt::format("{}-{}mm-q{}", base, thickness, preset.waterjet->quality);
  return fmt::format("{}-{}mm-{}a", base, thickness, preset.amps);
}

std::string setup_fix_request_text(std::span<const std::string> problems) {
  return problem_lines(
      "Torvane couldn't use the file yet. Fix these, keep everything else as it is, and send the whole file again "
      "in one ```json block:",
      problems);
}

std::string setup_presets_fix_request_text(std::span<const std::string> left_out) {
  return problem_lines(
      "Torvane can't use these presets yet. Fix them and send only those presets again, in a setup file in one "
      "```json block:",
      left_out);
}

expected<SetupReadOutcome, base::Error> read_setup_answer(std::string_view reply, Scope scope,
                                                          const std::optional<core::MachineProfile>& target,
                                                          std::span<const core::ProcessPreset> saved_presets,
                                                          const core::IdRandomSource& draw) {
  using Problems = std::vector<std::string>;
  // The size is checked before the search, so an oversized reply is never parsed.
  if (reply.size() > max_setup_reply_bytes) return SetupReadOutcome(Problems{answer_too_long_problem()});
  auto found = find_setup_file(without_byte_order_marks(reply));
  if (!found) return SetupReadOutcome(Problems{std::move(found.error())});
  nlohmann::json& file = *found;

  // The values are matched to the fields by position, so a field added to or moved within
  // AnswerReading must be changed here too.
  AnswerReading r{scope, target, saved_presets, draw, {}, {}, {}, {}, core::Process::Plasma, {}};
  note_unknown_top_level_keys(file, r.file_problems);
  if (auto newer = check_format_version(file, r.file_problems)) return SetupReadOutcome(Problems{std::move(*newer)});
  std::vector<std::string> check = read_text_list(file, "check", r.file_problems);
  std::vector<std::string> sources = read_text_list(file, "sources", r.file_problems);

  bool file_machine_failed = false;
  if (scope == Scope::presets) {
    // In this scope the file's machine is never built; it only helps to tell whether the file is
    // meant for another one.
    if (auto other = other_machine_of_presets(file, target)) return SetupReadOutcome(std::move(*other));
  } else {
    nlohmann::json machine_value;
    // A missing key and an explicit null both leave machine_value null and count as no machine.
    if (auto it = file.find("machine"); it != file.end()) {
      machine_value = std::move(*it);
      file.erase(it);
    }
    if (!machine_value.is_null()) {
      // Asked before building, so that a file for another machine comes back as that outcome and
      // not as a list of mismatches.
      if (auto other = find_other_machine(machine_value, target)) return SetupReadOutcome(std::move(*other));
      auto built = machine_from_setup_file(machine_value, target, r.file_problems, draw);
      if (!built) return unexpected(built.error());
      r.machine = std::move(*built);
      // An error has already ended the reading, so an empty result means that the machine was
      // refused. The flag keeps the target from taking its place below.
      file_machine_failed = !r.machine;
    } else if (!target || target->id.empty()) {
      // Presets alone need a target with an id to belong to.
      r.file_problems.push_back("The file has no machine. Send the machine and the presets together.");
    }
  }

  // A file machine that failed leaves no machine for the presets, but
  // still the target's process.
  r.m = r.machine ? r.machine : file_machine_failed ? std::nullopt : target;
  // The presets are read even when the file's machine failed, so their problems can be reported
  // together with those of the machine.
  r.p = r.machine ? r.machine->process : target ? target->process : core::Process::Plasma;

  // Missing presets count as an empty list here; answer_outcome decides whether that is
  // acceptable.
  nlohmann::json presets_value = nlohmann::json::array();
  if (auto it = file.find("presets"); it != file.end()) {
    if (it->is_array())
      presets_value = std::move(*it);
    else
      r.file_problems.push_back(presets_not_a_list_problem());
  }
  // The template depends on the process, so it can be built only now, and one copy serves all
  // items.
  const nlohmann::json templ = setup_file_template(r.p);
  for (std::size_t i = 0; i < presets_value.size(); ++i) {
    auto ok = read_one_preset(r, std::move(presets_value[i]), i, templ);
    if (!ok) return unexpected(ok.error());
  }
  return answer_outcome(r, std::move(check), std::move(sources));
}

}  // namespace torvane::setup
