// What the user asks the setup assistant for: a first set-up of the machine
// and its presets, presets only, or a change of the current setup. One
// enumeration for the prompt and the answer reader.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace torvane::setup {

enum class Scope : std::uint8_t {
  everything,  // set up the machine and its presets
  presets,     // presets only; the machine stays as it is
  change,      // change the current setup, machine or presets
};
constexpr std::array<std::string_view, 3> enum_names(Scope) { return {"everything", "presets", "change"}; }

}  // namespace torvane::setup
