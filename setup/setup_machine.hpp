// The machine of a setup file: built over the machine it is meant for (what
// the file may not change stays that machine's), and the finding that a file
// is for another kind of machine, with a built-in profile to start from.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "core/files/ids.hpp"
#include "core/machine/machine.hpp"
#include "core/machine/machine_json.hpp"

namespace torvane::setup {

// The file is for a machine of `process`; `base` is a built-in profile of
// that process to start from, unchanged.
struct OtherMachine {
  core::Process process = core::Process::Plasma;
  std::optional<core::MachineProfile> base;

  friend bool operator==(const OtherMachine&, const OtherMachine&) = default;
};

template <class V>
void fields(V& v, OtherMachine& o) {
  v.record("OtherMachine", base::json::refuse_unknown);
  v("process", o.process);
  v("base", o.base);
}

// "Plasma", "Laser", "Mill", "Waterjet"; the process a name gives exactly.
std::string_view process_name(core::Process p);
std::optional<core::Process> process_named(std::string_view name);

// The machine itself, else the built-in "generic-plasma" profile, else none.
std::optional<core::MachineProfile> generic_plasma_base_profile(const std::optional<core::MachineProfile>& machine);

// The new machine over `target`, or none after appending its problems. The
// file's id, table folder, notes, clearance, offcut settings and bevel tilt
// side never count. The one error is a failed random draw for a new id.
expected<std::optional<core::MachineProfile>, base::Error> machine_from_setup_file(
    const nlohmann::json& value, const std::optional<core::MachineProfile>& target,
    std::vector<std::string>& problems, const core::IdRandomSource& draw = core::random_uuid_value);

// The process a file's machine names: Plasma when it is no object or has no
// process; none when its process names none.
std::optional<core::Process> file_machine_process(const nlohmann::json& value);

// When the file's machine is for another process than the target's and
// builds cleanly over a built-in profile of that process: that process and
// profile.
std::optional<OtherMachine> find_other_machine(const nlohmann::json& value,
                                               const std::optional<core::MachineProfile>& target);

}  // namespace torvane::setup
