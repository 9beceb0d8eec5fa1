// The job quote (nothing priced, machine time with markup, plate by weight
// with the entry's or the family's density, unlisted materials) and the
// words and families of material names behind the density guess.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/stock/cost_quote.hpp"

namespace {
using namespace torvane::core;

// Starts from the default rates and overwrites three fields, so markup and currency keep their
// defaults until a test sets them. Leaving out the materials empties that list.
CostRates rates_with(double machine, double setup, std::vector<MaterialPrice> materials = {}) {
  CostRates r = default_cost_rates();
  r.machine_per_hour = machine;
  r.setup_fee = setup;
  r.materials = std::move(materials);
  return r;
}

// Time and area alone bring about no quote; some rate, fee or material price must be set. A
// machine rate of -0.0 has to count as zero too.
TEST(CostQuote, NothingPricedGivesNoQuote) {
  const std::vector<SheetUse> sheets = {{1800, 1e6}, {600, 5e5}};
  EXPECT_FALSE(estimate_job_cost(rates_with(0, 0), "Mild Steel", 10, sheets));
  // Unpriced materials, even with a density, price nothing.
  EXPECT_FALSE(estimate_job_cost(rates_with(-0.0, 0, {{"Mild Steel", 0, 7.85}}), "Mild Steel", 10, sheets));
  EXPECT_TRUE(estimate_job_cost(rates_with(0, 5), "Mild Steel", 10, sheets));
  // The only price is for brass and the job is steel, yet one priced entry is enough for a quote.
  EXPECT_TRUE(estimate_job_cost(rates_with(0, 0, {{"Brass", 4, 8.5}}), "Mild Steel", 10, sheets));
}

// The last row traced: 1e6 mm2 times 10 mm times 7.85 / 1e6 is 78.5 kg, at 1.2 per kg 94.2; 1800 s
// at 90 an hour is 45; with the setup fee of 15 the cost is 154.2, and 20 percent markup makes the
// price 185.04.
TEST(CostQuote, Table) {
  struct Case {
    const char* what;
    CostRates rates;
    double markup;
    const char* material;
    std::vector<SheetUse> sheets;
    // Empty means unknown, not zero. Unlisted stainless weighs 80 kg by its family density of 8.0
    // but has no price, so only its material cost is empty; brass without a density has neither,
    // and its quote still covers machine time and setup.
    std::optional<double> weight_kg;
    std::optional<double> material_cost;
    double machine;
    double cost;
    double price;
  };
  const std::vector<MaterialPrice> steel = {{"Mild Steel", 1.2, 7.85}};
  // A density of 0 counts as not given, so the steel family's 7.85 is used instead.
  const std::vector<MaterialPrice> steel_no_density = {{"Mild Steel", 1.2, 0}};
  const Case cases[] = {
      {"machine only", rates_with(90, 0), 0, "Unobtainium", {{1800, 0}}, std::nullopt, std::nullopt, 45, 45, 45},
      {"with markup", rates_with(90, 0), 10, "Unobtainium", {{1800, 0}}, std::nullopt, std::nullopt, 45, 45, 49.5},
      {"plate", rates_with(0, 0, steel), 0, "mild steel", {{0, 6e5}, {0, 4e5}}, 78.5, 94.2, 0, 94.2, 94.2},
      {"family density", rates_with(0, 0, steel_no_density), 0, " Mild Steel ", {{0, 1e6}}, 78.5, 94.2, 0, 94.2,
       94.2},
      {"brass without density", rates_with(60, 10, {{"Brass", 6, 0}}), 0, "Brass", {{3600, 1e6}}, std::nullopt,
       std::nullopt, 60, 70, 70},
      {"unlisted stainless", rates_with(90, 0, steel), 0, "304 stainless", {{1800, 1e6}}, 80.0, std::nullopt, 45,
       45, 45},
      {"all parts", rates_with(90, 15, steel), 20, "Mild Steel", {{1800, 1e6}}, 78.5, 94.2, 45, 154.2, 185.04},
  };
  for (const Case& c : cases) {
    CostRates rates = c.rates;
    rates.markup_percent = c.markup;
    rates.currency = "EUR";
    auto q = estimate_job_cost(rates, c.material, 10, c.sheets);
    ASSERT_TRUE(q) << c.what;
    EXPECT_EQ(q->currency, "EUR") << c.what;
    EXPECT_EQ(q->markup_percent, c.markup) << c.what;
    EXPECT_EQ(q->setup, rates.setup_fee) << c.what;
    // Presence is compared first, so an unexpected weight fails too, and the assert stops before
    // an empty optional is dereferenced.
    ASSERT_EQ(q->weight_kg.has_value(), c.weight_kg.has_value()) << c.what;
    if (c.weight_kg) {
      EXPECT_NEAR(*q->weight_kg, *c.weight_kg, 1e-12) << c.what;
    }
    ASSERT_EQ(q->material.has_value(), c.material_cost.has_value()) << c.what;
    if (c.material_cost) {
      EXPECT_NEAR(*q->material, *c.material_cost, 1e-12) << c.what;
    }
    EXPECT_NEAR(q->machine, c.machine, 1e-12) << c.what;
    EXPECT_NEAR(q->cost, c.cost, 1e-12) << c.what;
    EXPECT_NEAR(q->price, c.price, 1e-12) << c.what;
  }
}

// Equality is exact here, so the expected values repeat the same floating-point operations in the
// same order: sums start at 0.0, follow the sheet list and add the setup fee last.
TEST(CostQuote, KeepsOrderOfOperationsUnrounded) {
  const CostRates rates = rates_with(90, 0, {{"Mild Steel", 1.2, 7.85}});
  const std::vector<SheetUse> sheets = {{1000, 333333.3}, {1, 0.1}};
  auto q = estimate_job_cost(rates, "Mild Steel", 3.3, sheets);
  ASSERT_TRUE(q);
  const double area = 0.0 + 333333.3 + 0.1;
  const double time = 0.0 + 1000 + 1;
  EXPECT_EQ(q->area_mm2, area);
  EXPECT_EQ(q->time_s, time);
  EXPECT_EQ(*q->weight_kg, 3.3 * area * 7.85 / 1000000.0);
  EXPECT_EQ(*q->material, 1.2 * *q->weight_kg);
  EXPECT_EQ(q->machine, 90 * (time / 3600.0));
  EXPECT_EQ(q->cost, *q->material + q->machine + 0.0);
}

// Blanks and commas separate words. Full stops are stripped from a word's ends but kept inside, as
// in 3.5mm, while slashes and hyphens don't split.
TEST(MaterialWords, Splitting) {
  using W = std::vector<std::string>;
  EXPECT_EQ(collect_material_words("S/S 304, 2B"), (W{"s/s", "304", "2b"}));
  EXPECT_EQ(collect_material_words("A36."), (W{"a36"}));
  EXPECT_EQ(collect_material_words("  Mild-Steel..,,\t3.5mm "), (W{"mild-steel", "3.5mm"}));
  // No-break and ideographic spaces split; the zero-width space does not; only
  // ASCII letters are lower-cased.
  EXPECT_EQ(collect_material_words("ÄL\u00A0Stahl\u3000x\u200By"), (W{"Äl", "stahl", "x\u200By"}));
  EXPECT_EQ(collect_material_words(" ..., . "), W{});
}

// Families are matched on whole words: A-36 and mild-steel each stay one word and match nothing,
// although A36 and mild steel do.
TEST(MaterialWords, Families) {
  struct Case {
    const char* name;
    std::optional<MaterialFamily> family;
    std::optional<double> density;
  };
  const Case cases[] = {
      {"SS", MaterialFamily::Stainless, 8.0},
      {"s/s 316", MaterialFamily::Stainless, 8.0},
      {"Stainless steel.", MaterialFamily::Stainless, 8.0},
      {"AL 6061", MaterialFamily::Aluminum, 2.7},
      {"Aluminium 5052", MaterialFamily::Aluminum, 2.7},
      {"A36", MaterialFamily::Steel, 7.85},
      {"mild steel", MaterialFamily::Steel, 7.85},
      {"Carbon steel, 304 grade", MaterialFamily::Stainless, 8.0},  // stainless words win
      {"A-36", std::nullopt, std::nullopt},
      {"mild-steel", std::nullopt, std::nullopt},
      {"Brass", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(material_family(c.name), c.family) << c.name;
    EXPECT_EQ(default_density_for_material(c.name), c.density) << c.name;
  }
}

}  // namespace
