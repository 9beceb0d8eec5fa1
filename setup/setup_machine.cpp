/*
 * Builds a machine profile from a setup file's JSON and, when the file is for another process,
 * finds a built-in profile to start from instead. The JSON goes through in a fixed order: unread
 * keys are dropped, the process is compared, the shape is checked against a template, an id is
 * settled, the profile is decoded, the target's own values are laid over it and the result is
 * validated. Findings about the file are appended to the caller's problem list and give an empty
 * optional, while a failed id draw comes back as an error. find_other_machine runs this same path
 * as a trial to learn whether the file fits a candidate.
 */
#include "setup/setup_machine.hpp"

#include <array>

#include <fmt/format.h>

#include "core/files/errors.hpp"
#include "core/machine/machine_library.hpp"
#include "core/machine/machine_validate.hpp"
#include "setup/setup_file.hpp"
#include "setup/setup_templates.hpp"

namespace torvane::setup {

namespace {

// These are erased before the template check, so whatever a file holds under them raises no
// problem and can't reach the profile.
constexpr std::array<std::string_view, 8> machine_keys_never_read{
    "schema", "id", "about", "hot_folder", "recut_clearance_mm", "setup_notes", "offcut_sizes", "offcut_smallest"};

std::string machine_process_problem(std::string_view given, core::Process in_use) {
  return fmt::format("machine.process is \"{}\", but this machine is set up for {}. Set it to \"{}\".", given,
                     core::process_words(in_use), process_name(in_use));
}

// What step 1 remembers of the file before its dropped keys go.
struct GivenKeys {
  bool bevel = false;         // post.bevel was given
  bool bevel_object = false;  // and was not null
  // The three layer flags record that the key is present, so an explicit null counts as given and
  // isn't replaced by the target's layers.
  bool ignore_layers = false;
  bool mark_layers = false;
  bool milled_layers = false;
};

// Changes the JSON in place, so it needs a working copy. The flags have to be read here because,
// after decoding, an absent key can no longer be told from an empty one. A value that is no object
// is left as it is, with all flags false, for the later kind check to report.
GivenKeys drop_keys_never_read(nlohmann::json& value) {
  GivenKeys given;
  if (!value.is_object()) return given;
  for (const auto key : machine_keys_never_read) value.erase(std::string(key));
  given.ignore_layers = value.contains("ignore_layers");
  given.mark_layers = value.contains("mark_layers");
  given.milled_layers = value.contains("milled_layers");
  const auto post = value.find("post");
  if (post != value.end() && post->is_object()) {
    const auto bevel = post->find("bevel");
    if (bevel != post->end()) {
      given.bevel = true;
      given.bevel_object = !bevel->is_null();
      if (bevel->is_object()) bevel->erase("positive_tilt");
    }
  }
  return given;
}

// The first five fields come from the target whatever the file says. A layer list comes from it
// only when the file left that key out.
void keep_from_target(core::MachineProfile& m, const core::MachineProfile& target, const GivenKeys& given) {
  m.hot_folder = target.hot_folder;
  m.recut_clearance_mm = target.recut_clearance_mm;
  m.offcut_smallest = target.offcut_smallest;
  m.setup_notes = target.setup_notes;
  m.offcut_sizes = target.offcut_sizes;
  if (!given.ignore_layers) m.ignore_layers = target.ignore_layers;
  if (!given.mark_layers) m.mark_layers = target.mark_layers;
  if (!given.milled_layers) m.milled_layers = target.milled_layers;
  // A file without post.bevel takes the target's head whole. When both have a head, the file's
  // settings stay except for tilt side and pivot height, which remain the target's. A given bevel
  // over a target without one stays as decoded.
  if (!given.bevel) {
    m.post.bevel = target.post.bevel;
  } else if (m.post.bevel && target.post.bevel) {
    m.post.bevel->positive_tilt = target.post.bevel->positive_tilt;
    m.post.bevel->pivot_height_mm = target.post.bevel->pivot_height_mm;
  }
}

}  // namespace

// Indexes the name table by the enumerator's value, so the table must follow the enumerators'
// order from 0. process_named relies on the same order to turn an index back into a process.
std::string_view process_name(core::Process p) { return core::enum_names(p)[static_cast<std::size_t>(p)]; }

std::optional<core::Process> process_named(std::string_view name) {
  const auto names = core::enum_names(core::Process{});
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<core::Process>(i);
  return std::nullopt;
}

std::optional<core::MachineProfile> generic_plasma_base_profile(const std::optional<core::MachineProfile>& machine) {
  if (machine) return machine;
  for (auto& m : core::builtin_profiles_for_process(core::Process::Plasma))
    if (m.id == core::generic_profile_id(core::Process::Plasma)) return std::move(m);
  return std::nullopt;
}

expected<std::optional<core::MachineProfile>, base::Error> machine_from_setup_file(
    const nlohmann::json& file_value, const std::optional<core::MachineProfile>& target,
    std::vector<std::string>& problems, const core::IdRandomSource& draw) {
  // A copy, because keys are erased and written below while the caller keeps its value.
  nlohmann::json value = file_value;
  const GivenKeys given = drop_keys_never_read(value);

  const std::optional<core::MachineProfile> base_profile = generic_plasma_base_profile(target);
  const core::Process process = base_profile ? base_profile->process : core::Process::Plasma;

  // A missing process, or one that is no string, counts as "Plasma" here. A file without the key
  // meant for a Laser target is therefore refused with the process problem.
  const auto process_text = value.is_object() && value.contains("process") && value["process"].is_string()
                                ? value["process"].get<std::string>()
                                : std::string(process_name(core::Process::Plasma));
  if (process_text != process_name(process)) {
    // Stops before the template check, which would compare the file with the template of a
    // different process.
    problems.push_back(machine_process_problem(process_text, process));
    return std::optional<core::MachineProfile>();
  }

  // The caller's list may already hold entries, so only its growth during the check tells whether
  // this machine failed.
  const std::size_t before = problems.size();
  if (base_profile)
    check_against_template("machine", "", value, setup_file_template(*base_profile), machine_may_be_null_paths(),
                           problems);
  else if (!value.is_object())
    problems.push_back(wrong_kind_problem("machine", "an object {...}", json_type_word(value)));
  // The object test also guards the writes below, since nlohmann::json throws when a string key is
  // used on an array, string or number.
  if (problems.size() != before || !value.is_object()) return std::optional<core::MachineProfile>();

  std::string id;
  if (target && !target->id.empty()) {
    id = target->id;
  } else {
    const std::string name = value.contains("name") && value["name"].is_string() ? value["name"].get<std::string>() : "";
    auto drawn = core::unique_machine_id_from_slug(name, nullptr, {}, draw);
    if (!drawn) return unexpected(drawn.error());
    id = std::move(*drawn);
  }
  // Written after the template check, replacing what was dropped, so that the decoder gets these
  // keys. The null hot folder gives way to the target's in keep_from_target.
  value["schema"] = 3;
  value["id"] = id;
  value["about"] = "";
  value["hot_folder"] = nullptr;
  auto read = core::deserialize_machine_profile_from_value(value);
  if (!read) {
    problems.push_back(fmt::format("machine: {}", read.error().message));
    return std::optional<core::MachineProfile>();
  }
  core::MachineProfile machine = std::move(*read);
  // The first comparison looks at string values only, so the decoded process is compared again.
  if (machine.process != process) {
    problems.push_back(machine_process_problem(process_name(machine.process), process));
    return std::optional<core::MachineProfile>();
  }
  // Has to come before validation, so that the file's values are judged together with the
  // target's.
  if (target) keep_from_target(machine, *target, given);

  if (auto valid = core::validate_machine_profile(machine); !valid) {
    for (const auto& p : valid.error()) problems.push_back(fmt::format("machine.{}: {}", p.path, p.message));
    return std::optional<core::MachineProfile>();
  }
  return std::optional<core::MachineProfile>(std::move(machine));
}

std::optional<core::Process> file_machine_process(const nlohmann::json& value) {
  if (!value.is_object()) return core::Process::Plasma;
  const auto found = value.find("process");
  if (found == value.end()) return core::Process::Plasma;
  if (found->is_string()) return process_named(found->get_ref<const std::string&>());
  // An object with a single key names the process by that key: {"Laser": {}} gives Laser. An
  // unknown name gives none, unlike a missing key.
  if (found->is_object() && found->size() == 1) return process_named(found->begin().key());
  return std::nullopt;
}

std::optional<OtherMachine> find_other_machine(const nlohmann::json& value,
                                               const std::optional<core::MachineProfile>& target) {
  const core::Process in_use = target ? target->process : core::Process::Plasma;
  const std::optional<core::Process> process = file_machine_process(value);
  if (!process || *process == in_use) return std::nullopt;

  // Owns the profiles that chosen and first_match point into, so it must outlive both and stay
  // unchanged.
  const std::vector<core::MachineProfile> candidates = core::builtin_profiles_for_process(*process);
  const nlohmann::json* controller = value.is_object() && value.contains("controller") ? &value["controller"] : nullptr;
  bool file_head = false;
  if (value.is_object() && value.contains("post") && value["post"].is_object() && value["post"].contains("bevel"))
    file_head = value["post"]["bevel"].is_object();

  const core::MachineProfile* chosen = nullptr;
  const core::MachineProfile* first_match = nullptr;
  if (controller && controller->is_string()) {
    // The first candidate with the file's controller and the same presence of a bevel head wins.
    // If the first match has no head and the second has one, a file with a bevel object gets the
    // second. With no match on the head, the first controller match is taken, and with none at all
    // the generic profile below.
    for (const auto& c : candidates) {
      if (c.controller != controller->get_ref<const std::string&>()) continue;
      if (!first_match) first_match = &c;
      if (c.post.bevel.has_value() == file_head) {
        chosen = &c;
        break;
      }
    }
    if (!chosen) chosen = first_match;
  }
  if (!chosen) {
    for (const auto& c : candidates)
      if (c.id == core::generic_profile_id(*process)) chosen = &c;
  }
  if (!chosen) return std::nullopt;

  // Collected only to satisfy the call and then dropped; what counts is whether a machine came
  // out.
  std::vector<std::string> trial_problems;
  // The chosen profile has an id, so the trial never draws one.
  const auto built = machine_from_setup_file(value, *chosen, trial_problems);
  if (!built || !*built) return std::nullopt;
  return OtherMachine{*process, *chosen};
}

}  // namespace torvane::setup
