/*
 * Supplies the layer names a new MachineProfile starts with, and copies a profile by plain value
 * copy.
 */
#include "core/machine/machine.hpp"

namespace torvane::core {

std::vector<std::string> default_ignore_layers() { return {"DIM", "TEXT", "NOTES"}; }

std::vector<std::string> default_mark_layers() { return {"MARK", "ETCH"}; }

MachineProfile clone_machine_profile(const MachineProfile& profile) { return profile; }

}  // namespace torvane::core
