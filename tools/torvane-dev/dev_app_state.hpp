// The state the developer's app commands run a body in: the machine in use
// (optional) and the job's parts open, read from the commands' input
// {"machine": MachineProfile or absent, "parts": [Part]}; the parts' boxes
// and areas are worked out again as on opening a job.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/state.hpp"
#include "core/files/job_file.hpp"
#include "core/machine/machine_json.hpp"
#include "geometry/json_part.hpp"

namespace torvane::dev {

inline void open_dev_machine_and_parts(app::AppState& state, const nlohmann::json& in) {
  std::vector<geometry::Part> parts;
  for (const nlohmann::json& p : in.at("parts")) {
    auto part = geometry::deserialize_part_from_value(p);
    if (!part) throw std::runtime_error("part: " + part.error().message);
    parts.push_back(std::move(*part));
  }
  auto inner = app::lock_inner(state);
  if (in.contains("machine")) {
    auto machine = core::deserialize_machine_profile_from_value(in.at("machine"));
    if (!machine) throw std::runtime_error("machine: " + machine.error().message);
    inner->machine = std::move(*machine);
  }
  for (geometry::Part& p : core::convert_loaded_parts(std::move(parts))) inner->parts[p.id] = std::move(p);
}

}  // namespace torvane::dev
