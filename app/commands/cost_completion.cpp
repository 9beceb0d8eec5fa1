/*
 * Completes the stored cost rates with the materials the presets use, and supplies two helpers for
 * reading post files. The completion works on a copy, so the caller's rates stay as they are.
 */
#include "app/commands/cost_completion.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.hpp"
#include "core/stock/cost_quote.hpp"

namespace torvane::app {

core::CostRates cost_rates_with_preset_materials(const core::CostRates& rates,
                                                 std::span<const core::ProcessPreset> presets) {
  core::CostRates out = rates;
  for (const auto& preset : presets) {
    const std::string_view material = base::trim_white_space(preset.material);
    // The lookup goes to `out`, not `rates`, so an entry added for one preset also counts for the
    // next: with Steel stored and two presets of Brass, Brass is added once.
    if (material.empty() || core::find_material_price(out, material)) continue;
    out.materials.push_back(core::MaterialPrice{std::string(material), 0.0,
                                                core::default_density_for_material(preset.material).value_or(0.0)});
  }
  if (out.materials.size() < 2) return out;
  // Keys made once; byte order of std::string is the UTF-8 byte order.
  std::vector<std::pair<std::string, core::MaterialPrice>> keyed;
  keyed.reserve(out.materials.size());
  for (auto& m : out.materials) keyed.emplace_back(base::lower_case(base::trim_white_space(m.material)), std::move(m));
  // Names that differ only in case or outer spaces share a key, and the stable sort keeps them in
  // list order, stored entries before added ones.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.materials.clear();
  for (auto& [key, m] : keyed) out.materials.push_back(std::move(m));
  return out;
}

AppError post_file_json_error(std::string_view file_name, base::Error error) {
  return new_app_error(fmt::format("{} isn't a post Torvane exported ({}).", file_name, error.message),
                       ErrorKind::Invalid);
}

core::PostConfig clone_post_config(const core::PostConfig& post) { return post; }

}  // namespace torvane::app
