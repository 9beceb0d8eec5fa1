/*
 * Turns cost rates into JSON text and back and keeps them in a data folder, with one validator
 * standing on both paths. Loading reads the bytes, parses them and has the loader spec run
 * validate_cost_rates; saving cleans a copy, validates that copy, encodes it and hands the text to
 * the atomic writer. Failures come back as values, and a missing file is not one of them. Names
 * are compared in two ways: full lower-casing when looking for duplicates, ASCII case only when
 * looking up a price.
 */
#include "core/stock/costs.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "base/ascii.hpp"
#include "base/files.hpp"
#include "base/json/json.hpp"
#include "base/unicode.hpp"
#include "core/files/atomic_write.hpp"

namespace torvane::core {

namespace {

constexpr std::string_view costs_file_name = "costs.json";

// Checks the form only: "usd" and "US" fail, while "ZZZ" passes because no list of real currencies
// is consulted.
bool is_currency_code(std::string_view text) {
  if (text.size() != 3) return false;
  for (char c : text)
    if (c < 'A' || c > 'Z') return false;
  return true;
}

}  // namespace

CostRates default_cost_rates() { return CostRates{}; }

geometry::field_problem_list validate_cost_rates(const CostRates& rates) {
  geometry::field_problem_list list = geometry::new_field_problem_list("");
  if (!is_currency_code(rates.currency)) geometry::push_field_problem_text(list, "currency", "Pick a currency, such as USD.");
  geometry::check_non_negative_field(list, "machine_per_hour", "Machine rate", rates.machine_per_hour);
  geometry::check_non_negative_field(list, "setup_fee", "Setup fee", rates.setup_fee);
  geometry::check_non_negative_field(list, "markup_percent", "Markup", rates.markup_percent);

  std::vector<std::string> lowered;  // full lower-case forms of the names so far
  lowered.reserve(rates.materials.size());
  for (std::size_t i = 0; i < rates.materials.size(); ++i) {
    const MaterialPrice& m = rates.materials[i];
    const std::string at = fmt::format("materials[{}].", i);
    const std::string_view name = base::trim_white_space(m.material);
    std::string key = base::lower_case(name);
    geometry::check_not_blank_field(list, at + "material", "Material", name);
    if (!name.empty()) {
      for (const std::string& earlier : lowered) {
        if (earlier == key) {
          geometry::push_field_problem(list, at + "material", fmt::format("{} is listed twice. Keep one.", name));
          // One match is enough, so a name listed three times gives one problem at the second
          // entry and one at the third.
          break;
        }
      }
    }
    geometry::check_non_negative_field(list, at + "price_per_kg", fmt::format("The price of {}", name),
                                       m.price_per_kg);
    const std::string density_label = fmt::format("The density of {}", name);
    if (m.price_per_kg > 0)
      geometry::check_positive_field(list, at + "density_g_cm3", density_label, m.density_g_cm3);
    else
      geometry::check_non_negative_field(list, at + "density_g_cm3", density_label, m.density_g_cm3);
    // An empty name never equals a later, non-empty one, so it may stand in the list.
    lowered.push_back(std::move(key));
  }
  return list;
}

expected<CostRates, SettingsLoadError> load_cost_rates_text(std::string_view text) {
  LoaderSpec<CostRates> spec;
  spec.check = &validate_cost_rates;
  spec.top_array = TopArray::record;
  return load_settings_text(text, spec);
}

expected<std::string, CoreError> write_cost_rates_json(const CostRates& rates) {
  auto text = base::json::write_text(rates, base::json::Style::indented);
  if (!text) return unexpected(CoreError{CoreError::Encode{std::move(text.error())}});
  return std::move(*text);
}

expected<CostRates, SettingsFileError> load_cost_rates(const std::filesystem::path& data_folder) {
  const std::filesystem::path path = data_folder / costs_file_name;
  auto bytes = read_data_file(path);
  if (!bytes) return unexpected(std::move(bytes.error()));
  if (!*bytes) return default_cost_rates();
  // The first dereference opens the expected, the second the value that is empty when there is no
  // file; both were tested above.
  auto rates = load_cost_rates_text(**bytes);
  if (!rates) return unexpected(SettingsFileError{path, std::move(rates.error())});
  return std::move(*rates);
}

expected<CostRates, CoreError> save_cost_rates(const std::filesystem::path& data_folder, const CostRates& rates) {
  CostRates clean = rates;
  clean.materials.clear();
  for (const MaterialPrice& m : rates.materials) {
    // Written as a negation so that NaN is dropped along with zero and negative prices. Validation
    // then sees priced entries only, and each of those needs a density above 0.
    if (!(m.price_per_kg > 0)) continue;
    MaterialPrice kept = m;
    kept.material = std::string(base::trim_white_space(m.material));
    clean.materials.push_back(std::move(kept));
  }
  // Problem paths count the kept entries, not the caller's: if the caller's first entry is
  // unpriced, a fault in the second is reported at materials[0].
  geometry::field_problem_list problems = validate_cost_rates(clean);
  if (!problems.problems.empty()) return unexpected(CoreError{CoreError::Problems{std::move(problems)}});
  auto text = write_cost_rates_json(clean);
  if (!text) return unexpected(std::move(text.error()));
  auto written = write_file_atomic(data_folder / costs_file_name, *text, /*skip_backup=*/false);
  if (!written) return unexpected(std::move(written.error()));
  return clean;
}

std::optional<MaterialPrice> find_material_price(const CostRates& rates, std::string_view name) {
  const std::string_view wanted = base::trim_white_space(name);
  // The match is returned as a copy, so it stays usable after rates changes or goes away.
  for (const MaterialPrice& m : rates.materials)
    if (base::equal_ignoring_ascii_case(base::trim_white_space(m.material), wanted)) return m;
  return std::nullopt;
}

}  // namespace torvane::core
