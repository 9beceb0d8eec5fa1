// The built-in machine library's JSON texts as carried in the program; the
// .cpp is generated at build time from core/machine/machine_library/*.json.
#pragma once

#include <span>

#include "core/machine/machine_library.hpp"

namespace torvane::core {

std::span<const BuiltinProfileEntry> builtin_profile_entries();

}  // namespace torvane::core
