/*
 * Prices a job by adding up the area and time of its sheets, turning the area into a weight
 * through a density, and applying the shop's rates and markup. The density comes from the matching
 * price entry or, failing that, from a family recognised by whole words in the material name. A
 * missing density or material price leaves that part of the quote empty and does not prevent a
 * quote.
 */
#include "core/stock/cost_quote.hpp"

#include <algorithm>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace torvane::core {

namespace {

// Compares whole words exactly, so the wanted words must be given in lower case.
bool any_word_of(const std::vector<std::string>& words, std::initializer_list<std::string_view> wanted) {
  for (const std::string& w : words)
    for (std::string_view x : wanted)
      if (w == x) return true;
  return false;
}

// Cuts full stops only at the end: "Alum." becomes "alum", while "0.25" keeps its point.
void finish_word(std::vector<std::string>& words, std::string_view piece) {
  while (!piece.empty() && piece.back() == '.') piece.remove_suffix(1);
  if (piece.empty()) return;
  std::string word(piece);
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  words.push_back(std::move(word));
}

}  // namespace

std::vector<std::string> collect_material_words(std::string_view name) {
  std::vector<std::string> words;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const base::DecodedCodePoint d = base::decode_utf8_at(name, pos);
    // An ill-formed byte is part of a word, never a separator.
    const bool separator = d.valid && (d.code_point == U',' || base::is_white_space(d.code_point));
    if (separator) {
      // In "SS 304, 2B" the comma ends "304" and the space after it ends an empty piece, which
      // finish_word drops.
      finish_word(words, name.substr(start, pos - start));
      start = pos + d.length;
    }
    pos += d.length;
  }
  // The last word has no separator after it.
  finish_word(words, name.substr(start));
  return words;
}

std::optional<MaterialFamily> material_family(std::string_view name) {
  const std::vector<std::string> words = collect_material_words(name);
  // Has to come before the steel test, because "stainless steel" also contains the word "steel".
  if (any_word_of(words, {"ss", "s/s", "304", "316", "stainless"})) return MaterialFamily::Stainless;
  if (any_word_of(words, {"al", "alum", "aluminum", "aluminium"})) return MaterialFamily::Aluminum;
  if (any_word_of(words, {"ms", "a36", "mild", "steel", "carbon"})) return MaterialFamily::Steel;
  return std::nullopt;
}

std::optional<double> default_density_for_material(std::string_view name) {
  const std::optional<MaterialFamily> family = material_family(name);
  if (!family) return std::nullopt;
  switch (*family) {
    case MaterialFamily::Steel:
      return 7.85;
    case MaterialFamily::Stainless:
      return 8.0;
    case MaterialFamily::Aluminum:
      return 2.7;
  }
  return std::nullopt;
}

std::optional<CostQuote> estimate_job_cost(const CostRates& rates, std::string_view material, double thickness_mm,
                                           std::span<const SheetUse> sheets) {
  const bool any_priced_material = std::any_of(rates.materials.begin(), rates.materials.end(),
                                               [](const MaterialPrice& m) { return m.price_per_kg > 0; });
  // A markup alone gives no quote, as there would be nothing to mark up.
  if (!(rates.machine_per_hour > 0) && !(rates.setup_fee > 0) && !any_priced_material) return std::nullopt;

  double area = 0;
  double time = 0;
  for (const SheetUse& s : sheets) {
    area += s.area_mm2;
    time += s.time_s;
  }

  const std::optional<MaterialPrice> entry = find_material_price(rates, material);
  std::optional<double> density;
  if (entry && entry->density_g_cm3 > 0)
    density = entry->density_g_cm3;
  else
    density = default_density_for_material(material);

  CostQuote q;
  q.currency = rates.currency;
  q.area_mm2 = area;
  q.time_s = time;
  // Millimetres times mm² gives mm³, and a million mm³ at 1 g/cm³ weigh 1 kg: 10 mm × 1,000,000
  // mm² × 7.85 gives 78.5 kg.
  if (density) q.weight_kg = thickness_mm * area * *density / 1'000'000.0;
  if (entry && q.weight_kg && entry->price_per_kg > 0) q.material = entry->price_per_kg * *q.weight_kg;
  q.machine = rates.machine_per_hour * (time / 3600.0);
  q.setup = rates.setup_fee;
  // An unknown material cost counts as 0 here, though the quote still shows it as none.
  q.cost = q.material.value_or(0.0) + q.machine + q.setup;
  q.markup_percent = rates.markup_percent;
  // A cost of 200 with 25 percent markup gives 1.25 × 200 = 250.
  q.price = (q.markup_percent / 100.0 + 1.0) * q.cost;
  return q;
}

}  // namespace torvane::core
