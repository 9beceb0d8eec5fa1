/*
 * Checks the name readers against a JSON case table and the number helpers against literal values.
 * Each case takes the same route: the name is split into words, the words may give a material, and
 * both together give the thickness, while the amperage needs the words alone. The number tests pin
 * the exact texts that thickness displays and ids are built from.
 */
#include "setup/tool_names.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/stock/cost_quote.hpp"
#include "setup/number_text.hpp"
#include "setup/tests/test_data.hpp"

namespace torvane::setup {
namespace {

// A case states only the facts it cares about: an absent key skips its check, while a null value
// demands that nothing was found.
TEST(ToolNames, EveryExampleName) {
  for (const auto& c : testing::load_json_cases("tool_names.json")) {
    const std::string name = c["name"].get<std::string>();
    const auto words = core::collect_material_words(name);
    if (c.contains("words")) {
      EXPECT_EQ(words, c["words"].get<std::vector<std::string>>()) << name;
    }
    const auto material = material_from_words(words);
    if (c.contains("material")) {
      if (c["material"].is_null()) {
        EXPECT_FALSE(material.has_value()) << name;
      } else {
        ASSERT_TRUE(material.has_value()) << name;
        EXPECT_EQ(material_texts(*material).code, c["material"].get<std::string>()) << name;
      }
    }
    // Without a material the gauge is looked up as mild steel, so a bare gauge can still give a
    // thickness.
    const auto thickness = thickness_from_words(words, material.value_or(ToolMaterial::MildSteel));
    if (c.contains("error")) {
      ASSERT_FALSE(thickness.has_value()) << name;
      EXPECT_EQ(thickness.error(), c["error"].get<std::string>()) << name;
    } else if (c.contains("thickness")) {
      ASSERT_TRUE(thickness.has_value()) << name << ": " << thickness.error();
      // The outer value tells success from failure, the inner one whether a word held a thickness.
      if (c["thickness"].is_null()) {
        EXPECT_FALSE(thickness->has_value()) << name << " gave " << (*thickness)->display;
      } else {
        ASSERT_TRUE(thickness->has_value()) << name;
        EXPECT_EQ((*thickness)->display, c["thickness"][0].get<std::string>()) << name;
        EXPECT_EQ((*thickness)->id_text, c["thickness"][1].get<std::string>()) << name;
        EXPECT_NEAR((*thickness)->millimetres, c["thickness"][2].get<double>(), 1e-9) << name;
      }
    }
    if (c.contains("amps")) {
      const auto amps = amps_from_words(words);
      if (c["amps"].is_null()) {
        EXPECT_FALSE(amps.has_value()) << name;
      } else {
        EXPECT_EQ(amps, c["amps"].get<std::uint16_t>()) << name;
      }
    }
  }
}

TEST(ToolNames, MaterialTexts) {
  EXPECT_EQ(material_texts(ToolMaterial::MildSteel).preset_material, "Mild steel");
  EXPECT_EQ(material_texts(ToolMaterial::Stainless).preset_material, "Stainless steel");
  EXPECT_EQ(material_texts(ToolMaterial::Aluminum).preset_material, "Aluminum");
  EXPECT_EQ(material_texts(ToolMaterial::Stainless).gauges, GaugeTable::Steel);
  // Gauge 5 is inside the index range but holds 0 in the aluminum table, so it must read as
  // absent; 6 is the first real entry.
  EXPECT_FALSE(gauge_inches(GaugeTable::Aluminum, 5).has_value());
  EXPECT_EQ(gauge_inches(GaugeTable::Aluminum, 6), 0.162);
  EXPECT_EQ(gauge_inches(GaugeTable::Steel, 30), 0.012);
  EXPECT_FALSE(gauge_inches(GaugeTable::Steel, 2).has_value());
  EXPECT_FALSE(gauge_inches(GaugeTable::Steel, 31).has_value());
}

TEST(NumberText, ShortNumberText) {
  EXPECT_EQ(short_number_text(6.35), "6.35");
  EXPECT_EQ(short_number_text(10), "10");
  EXPECT_EQ(short_number_text(100), "100");
  EXPECT_EQ(short_number_text(0.1875), "0.1875");
  EXPECT_EQ(short_number_text(3.14159), "3.1416");
  // Rounds to 0.0000 at four decimals, then loses its zeros and its point.
  EXPECT_EQ(short_number_text(0.00004), "0");
}

TEST(NumberText, StrictReaders) {
  EXPECT_EQ(read_unsigned<std::uint8_t>("+10"), 10);
  EXPECT_EQ(read_unsigned<std::uint8_t>("255"), 255);
  // One leading plus is accepted; a second sign, a blank, a hex prefix or a value past the type's
  // maximum is not.
  for (const char* bad : {"300", "256", "", "+", "-1", "1 ", "0x1", "++1"})
    EXPECT_FALSE(read_unsigned<std::uint8_t>(bad).has_value()) << bad;
  EXPECT_EQ(read_unsigned<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_FALSE(read_unsigned<std::uint32_t>("4294967296").has_value());
  EXPECT_FALSE(read_unsigned<std::uint16_t>("65536").has_value());

  EXPECT_EQ(read_decimal("+1.5"), 1.5);
  EXPECT_EQ(read_decimal("-2"), -2.0);
  EXPECT_EQ(read_decimal(".5"), 0.5);
  EXPECT_EQ(read_decimal("5."), 5.0);
  EXPECT_EQ(read_decimal("1e3"), 1000.0);
  EXPECT_EQ(read_decimal("2.5E-1"), 0.25);
  // 1e999 is well formed but too large for a double, so it must fail and not become infinity.
  for (const char* bad : {"1.2.3", "-", "", "inf", "nan", "+-1", ".", "1e", "1e+", " 1", "0x10", "1e999", "infinity"})
    EXPECT_FALSE(read_decimal(bad).has_value()) << bad;
}

TEST(NumberText, ThousandthsId) {
  // The id has at least four digits, and a huge value stops at the largest unsigned 32-bit number.
  EXPECT_EQ(thousandths_id(0.25), "0250");
  EXPECT_EQ(thousandths_id(0.1875), "0188");
  EXPECT_EQ(thousandths_id(1.5), "1500");
  EXPECT_EQ(thousandths_id(0.0004), "0000");
  EXPECT_EQ(thousandths_id(12.3456), "12346");
  EXPECT_EQ(thousandths_id(1e12), "4294967295");
}

}  // namespace
}  // namespace torvane::setup
