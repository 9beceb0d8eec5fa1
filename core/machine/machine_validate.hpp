// Whether a machine profile may be used and stored: every rule run in a fixed
// order, each problem a (field path, sentence) pair, the post settings'
// problems last under "post.".
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "core/machine/machine.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::core {

// Success when no rule fails, else every problem in rule order. Pure: reads
// the profile only, touches no file.
expected<void, std::vector<geometry::FieldProblem>> validate_machine_profile(const MachineProfile& profile);

// The same problems as an unfinished list with no prefix (empty when valid),
// the form the stores and the loaders' checks take.
geometry::field_problem_list machine_profile_problems(const MachineProfile& profile);

// Two layer names are the same layer when their bytes match with ASCII A-Z
// folded to a-z; nothing is trimmed and other bytes compare as they are.
bool same_layer_name(std::string_view a, std::string_view b);

// A table folder this controller can write to: an absolute POSIX path.
bool is_full_folder_path(const std::filesystem::path& folder);
// What the user is told when a table folder is not one.
inline constexpr std::string_view full_folder_path_sentence =
    "Use a full folder path for the table folder, such as /mnt/controller/jobs.";

}  // namespace torvane::core
