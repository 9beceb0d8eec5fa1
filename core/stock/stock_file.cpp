/*
 * Connects the stock records' JSON readers and writer to the shared file loading and error types.
 * Loading hands the loader both readers and the item check; writing runs no item check and wraps a
 * failed encoding in a CoreError.
 */
#include "core/stock/stock_file.hpp"

#include <fmt/format.h>

#include "core/stock/stock_json.hpp"

namespace torvane::core {

geometry::field_problem_list validate_inventory(const Inventory& inventory) {
  geometry::field_problem_list list = geometry::new_field_problem_list("");
  for (std::size_t i = 0; i < inventory.items.size(); ++i) {
    const StockItem& item = inventory.items[i];
    // The prefix ends in a dot so that field names append directly: a bad width on the third item
    // is reported at items[2].w_mm.
    const std::string at = fmt::format("items[{}].", i);
    geometry::check_not_blank_field(list, at + "label", "Label", item.label);
    geometry::check_positive_field(list, at + "thickness_mm", "Thickness", item.thickness_mm);
    geometry::check_positive_field(list, at + "w_mm", "Width", item.w_mm);
    geometry::check_positive_field(list, at + "l_mm", "Length", item.l_mm);
  }
  return list;
}

expected<Inventory, SettingsLoadError> load_inventory_text(std::string_view text) {
  LoaderSpec<Inventory> spec;
  spec.read_text = &read_stock_json_text<Inventory>;
  spec.read_value = &read_stock_json_value<Inventory>;
  spec.check = &validate_inventory;
  return load_settings_text(text, spec);
}

expected<std::string, CoreError> write_inventory_json(const Inventory& inventory) {
  auto text = write_stock_json_text(inventory, json::Style::indented);
  if (!text) return unexpected(CoreError{CoreError::Encode{std::move(text.error())}});
  return std::move(*text);
}

}  // namespace torvane::core
