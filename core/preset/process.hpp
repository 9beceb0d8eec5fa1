// The process a machine, a preset or a post works with, and the units of a
// post's numbers and of a machine's display. One enumeration each, shared by
// every record that names them; the JSON spellings are the names below.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace torvane::core {

enum class Process : std::uint8_t { Plasma, Laser, Mill, Waterjet };
constexpr std::array<std::string_view, 4> enum_names(Process) {
  return {"Plasma", "Laser", "Mill", "Waterjet"};
}

// Inches (millimetres × 0.03937007874015748 in the file) or millimetres.
enum class WorkUnits : std::uint8_t { in, mm };
constexpr std::array<std::string_view, 2> enum_names(WorkUnits) { return {"in", "mm"}; }

}  // namespace torvane::core
