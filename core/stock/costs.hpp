// The shop's cost rates and their file `costs.json`: the record with its JSON
// declaration, the defaults, the check, the loader (a missing file means the
// defaults), the save that drops unpriced materials, and the material lookup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::core {

// One priced material. A price of 0 means not priced, a density of 0 not set.
struct MaterialPrice {
  std::string material;
  double price_per_kg = 0;
  double density_g_cm3 = 0;

  friend bool operator==(const MaterialPrice&, const MaterialPrice&) = default;
};

// Money values are amounts in `currency`.
struct CostRates {
  std::uint32_t schema = CURRENT_SCHEMA;
  std::string currency = "USD";
  double machine_per_hour = 0;
  double setup_fee = 0;
  double markup_percent = 0;
  std::vector<MaterialPrice> materials;

  // Field by field, as the sync compares what it sent with what it holds.
  friend bool operator==(const CostRates&, const CostRates&) = default;
};

// Every key required, unknown keys refused; the array form holds the values
// by position.
template <class V>
void fields(V& v, MaterialPrice& m) {
  v.record("MaterialPrice", base::json::refuse_unknown);
  v("material", m.material);
  v("price_per_kg", m.price_per_kg);
  v("density_g_cm3", m.density_g_cm3);
}

template <class V>
void fields(V& v, CostRates& c) {
  v.record("CostRates", base::json::refuse_unknown);
  v("schema", c.schema);
  v("currency", c.currency);
  v("machine_per_hour", c.machine_per_hour);
  v("setup_fee", c.setup_fee);
  v("markup_percent", c.markup_percent);
  v("materials", c.materials);
}

// Schema 3, "USD", zero rates, no materials.
CostRates default_cost_rates();

// The currency, the three rates, then every material entry (name not blank,
// not listed twice under full Unicode lower-casing, price not negative, and
// the density above 0 when priced or not negative when not). Paths have no
// prefix; an empty list means valid.
geometry::field_problem_list validate_cost_rates(const CostRates& rates);

// The bytes of `costs.json` (or a cost record's data as JSON text) under the
// data-file schema rules, then validate_cost_rates.
expected<CostRates, SettingsLoadError> load_cost_rates_text(std::string_view text);

// The file's text: indented by two spaces, keys in field order, one final LF.
expected<std::string, CoreError> write_cost_rates_json(const CostRates& rates);

// `costs.json` in the data folder; no file (or no folder) gives the defaults.
// Any other read failure is the invalid-JSON load error with the system's text.
expected<CostRates, SettingsFileError> load_cost_rates(const std::filesystem::path& data_folder);

// Drops the materials whose price is not above 0, trims the remaining names,
// validates the cleaned copy and writes it with a backup of the previous file.
// Returns the copy as stored; on any problem nothing is written.
expected<CostRates, CoreError> save_cost_rates(const std::filesystem::path& data_folder, const CostRates& rates);

// The first entry whose trimmed name equals the trimmed wanted name with ASCII
// letters compared without regard to case (every other byte identical).
std::optional<MaterialPrice> find_material_price(const CostRates& rates, std::string_view name);

}  // namespace torvane::core
