// Cut-chart facts read from a SheetCAM tool's name: shops write the
// material, the thickness (sheet gauge, inch fraction, decimal inches or
// millimetres) and the amperage into it, as in "1/4 Steel Plasma 65a".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace torvane::setup {

enum class ToolMaterial : std::uint8_t {
  MildSteel,
  Stainless,
  Aluminum,
};

enum class GaugeTable : std::uint8_t {
  Steel,
  Aluminum,
};

struct ToolMaterialTexts {
  std::string_view code;             // in the id base: "ms", "ss", "al"
  std::string_view preset_material;  // the preset's `material`
  std::string_view name_word;        // in the preset's name
  GaugeTable gauges;
};

const ToolMaterialTexts& material_texts(ToolMaterial m);

// Inches of a gauge number in a table; none when the table lacks it.
std::optional<double> gauge_inches(GaugeTable table, unsigned gauge);

struct ToolThickness {
  std::string display;  // for the preset's name: "1/4", "0.25 in", "6.35 mm", "10 ga"
  std::string id_text;  // for the id base: "0250", "6p35mm", "10ga"
  double millimetres = 0.0;
};

// Stainless words first, then aluminum, then mild steel; none otherwise.
// The words are those of core::collect_material_words.
std::optional<ToolMaterial> material_from_words(std::span<const std::string> words);

// The first word that reads as a gauge, an inch fraction, decimal inches or
// millimetres, tried in that order with the next word at hand. A gauge that
// the material's table lacks gives the error text, which ends the search.
torvane::expected<std::optional<ToolThickness>, std::string> thickness_from_words(std::span<const std::string> words,
                                                                                  ToolMaterial material);

// The first amperage from 1 to 1000 written as "65a", "65amp", "65amps" or
// a number followed by such a word.
std::optional<std::uint16_t> amps_from_words(std::span<const std::string> words);

// At most four decimals, no trailing zeros, no trailing point.
std::string short_number_text(double x);

}  // namespace torvane::setup
