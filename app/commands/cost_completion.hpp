// The cost rates as the page sees them: the stored rates with an unpriced
// entry for every preset material they do not list, sorted by name; and the
// two small pieces of reading a post file (the message for JSON that is no
// exported post, and the copy of the post settings a SheetCAM post starts from).
#pragma once

#include <span>
#include <string_view>

#include "app/app_error.hpp"
#include "base/error.hpp"
#include "core/stock/costs.hpp"
#include "core/post/post_config.hpp"
#include "core/preset/preset.hpp"

namespace torvane::app {

// A copy of the rates with one entry {trimmed material, price 0, guessed
// density or 0} for every preset material (trimmed, not empty) that no entry
// matches as find_material_price matches; then stably sorted by the names
// trimmed and lower-cased with the full Unicode mapping, as UTF-8 bytes.
core::CostRates cost_rates_with_preset_materials(const core::CostRates& rates,
                                                 std::span<const core::ProcessPreset> presets);

// Invalid "<file> isn't a post Torvane exported (<reader's message>)."
AppError post_file_json_error(std::string_view file_name, base::Error error);

// An independent copy of every field.
core::PostConfig clone_post_config(const core::PostConfig& post);

}  // namespace torvane::app
