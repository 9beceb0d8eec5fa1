/*
 * Loads the stored profile texts and selects among them by process. A text that fails to load
 * stays in the output of load_builtin_machine_profiles as an error, but
 * builtin_profiles_for_process leaves it out. is_builtin_machine_id looks at file names alone, so
 * it doesn't depend on whether a text loads.
 */
#include "core/machine/machine_library.hpp"

#include <algorithm>

#include "base/unicode.hpp"
#include "core/machine/machine_json.hpp"
#include "core/machine/machine_library_data.hpp"

namespace torvane::core {

std::span<const BuiltinProfileEntry> builtin_profile_library() { return builtin_profile_entries(); }

std::vector<BuiltinProfileLoad> load_builtin_machine_profiles(
    std::span<const BuiltinProfileEntry> entries) {
  std::vector<BuiltinProfileLoad> out;
  out.reserve(entries.size());
  for (const auto& e : entries)
    out.push_back(BuiltinProfileLoad{e.file_name, load_machine_profile_text(e.text)});
  return out;
}

bool is_builtin_machine_id(std::string_view id) {
  constexpr std::string_view ext = ".json";
  for (const auto& e : builtin_profile_library()) {
    const auto name = e.file_name;
    // The size test rules out mere prefixes: "generic-laser" matches only a name of 13 + 5 = 18
    // characters. Letter case counts.
    if (name.size() > 4 && name.ends_with(ext) && name.size() == id.size() + ext.size() &&
        name.substr(0, id.size()) == id)
      return true;
  }
  return false;
}

std::string_view generic_profile_id(Process process) {
  switch (process) {
    case Process::Plasma: return "generic-plasma";
    case Process::Laser: return "generic-laser";
    case Process::Mill: return "generic-mill";
    case Process::Waterjet: return "generic-waterjet";
  }
  // Reached only by a value outside the listed cases, which is treated as plasma.
  return "generic-plasma";
}

std::vector<MachineProfile> builtin_profiles_for_process(Process process) {
  struct Keyed {
    bool generic;
    std::string folded;
    MachineProfile profile;
  };
  const auto generic = generic_profile_id(process);
  std::vector<Keyed> kept;
  for (auto& load : load_builtin_machine_profiles()) {
    if (!load.result || load.result->process != process) continue;
    MachineProfile& p = *load.result;
    // A braced list is evaluated left to right, so the id and name are read before the profile is
    // moved from; the move must stay last.
    kept.push_back(Keyed{p.id == generic, base::lower_case(p.name), std::move(p)});
  }
  // std::string's < compares bytes as unsigned char, a shorter prefix first.
  std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
    // When the flags differ, a goes first exactly if b is the generic one, which puts the generic
    // profile at the end whatever its name.
    if (a.generic != b.generic) return b.generic;
    return a.folded < b.folded;
  });
  std::vector<MachineProfile> out;
  out.reserve(kept.size());
  for (auto& k : kept) out.push_back(std::move(k.profile));
  return out;
}

}  // namespace torvane::core
