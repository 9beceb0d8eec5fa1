// The price of a generated job from the shop's cost rates (plate by weight,
// machine time by the hour, the setup fee and the markup), and the density
// guessed from the words of a material name. Pure computation.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/record.hpp"
#include "core/stock/costs.hpp"

namespace torvane::core {

// Money values are unrounded amounts in `currency`.
struct CostQuote {
  std::string currency;
  double area_mm2 = 0;
  std::optional<double> weight_kg;  // none when no density is known
  std::optional<double> material;   // none without a priced entry or a weight
  double time_s = 0;
  double machine = 0;
  double setup = 0;
  double cost = 0;
  double markup_percent = 0;
  double price = 0;

  friend bool operator==(const CostQuote&, const CostQuote&) = default;
};

// Written in this order, the unknown weight and material cost as null.
template <class V>
void fields(V& v, CostQuote& q) {
  v.record("CostQuote", base::json::refuse_unknown);
  v("currency", q.currency);
  v("area_mm2", q.area_mm2);
  v("weight_kg", q.weight_kg);
  v("material", q.material);
  v("time_s", q.time_s);
  v("machine", q.machine);
  v("setup", q.setup);
  v("cost", q.cost);
  v("markup_percent", q.markup_percent);
  v("price", q.price);
}

enum class MaterialFamily : std::uint8_t { Steel, Stainless, Aluminum };

// The words of a material name: split at Unicode white space and commas,
// trailing full stops cut, empty pieces dropped, ASCII letters lower-cased.
// Hyphens and slashes do not split.
std::vector<std::string> collect_material_words(std::string_view name);

// Stainless words first, then aluminum, then steel; none when no word is one
// of them.
std::optional<MaterialFamily> material_family(std::string_view name);

// The family's density in g/cm³: steel 7.85, stainless 8.0, aluminum 2.7.
std::optional<double> default_density_for_material(std::string_view name);

// One sheet of the job: its estimated run time and the area it uses.
struct SheetUse {
  double time_s = 0;
  double area_mm2 = 0;
};

// The quote of a job cut from `material` of that thickness; none when the
// rates price nothing at all (no machine rate, no setup fee, no priced
// material).
std::optional<CostQuote> estimate_job_cost(const CostRates& rates, std::string_view material, double thickness_mm,
                                           std::span<const SheetUse> sheets);

}  // namespace torvane::core
