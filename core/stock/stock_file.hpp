// The stock file `stock.json`: its check (every item's label and sizes,
// tombstones included), the loader of its text under the data-file schema
// rules, and the writer of the text that the stock store saves.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "core/stock/stock_records.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::core {

// For every item in list order: items[i].label not blank, then thickness_mm,
// w_mm and l_mm finite and above 0. The history is not checked. An empty list
// means valid.
geometry::field_problem_list validate_inventory(const Inventory& inventory);

// The bytes of `stock.json`: schema 3 read from the text, 1 and 2 through a
// parsed value (a repeated key keeps its last value; no other change), then
// validate_inventory. The inventory keeps schema 3 either way.
expected<Inventory, SettingsLoadError> load_inventory_text(std::string_view text);

// The file's text: indented by two spaces, keys in field order, one final
// LF. An inventory holding a float that is not finite is refused with the
// JSON writing error, so a saved file always reads back.
expected<std::string, CoreError> write_inventory_json(const Inventory& inventory);

}  // namespace torvane::core
