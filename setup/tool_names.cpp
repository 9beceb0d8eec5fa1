/*
 * Turns the words of a tool name into a material, a thickness and an amperage. The thickness
 * search walks the words from left to right and puts each one through four tests, which also see
 * the following word so that "10 ga" and "6.35 mm" work. The material has to be known first,
 * because the same gauge number means different sheet in steel and in aluminum. Nothing is kept
 * between calls; the tables are constant.
 */
#include "setup/tool_names.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include <fmt/format.h>

#include "base/numbers.hpp"
#include "setup/number_text.hpp"

namespace torvane::setup {
namespace {

// Index 0 of both tables stands for this gauge, so the two arrays must stay aligned and equally
// long.
constexpr unsigned first_gauge = 3;
// Inches per gauge number from 3 to 30; 0 where the table has no entry.
constexpr std::array<double, 28> steel_gauges = {
    0.2391, 0.2242, 0.2092, 0.1943, 0.1793, 0.1644, 0.1495, 0.1345, 0.1196, 0.1046,
    0.0897, 0.0747, 0.0673, 0.0598, 0.0538, 0.0478, 0.0418, 0.0359, 0.0329, 0.0299,
    0.0269, 0.0239, 0.0209, 0.0179, 0.0164, 0.0149, 0.0135, 0.012};
// The three leading zeros are gauges 3 to 5, which gauge_inches reports as absent.
constexpr std::array<double, 28> aluminum_gauges = {
    0,      0,      0,      0.162,  0.1443, 0.1285, 0.1144, 0.1019, 0.0907, 0.0808,
    0.072,  0.063,  0.057,  0.0508, 0.045,  0.0403, 0.036,  0.032,  0.028,  0.025,
    0.023,  0.02,   0.018,  0.017,  0.014,  0.0126, 0.0113, 0.01};

constexpr double mm_per_inch = 25.4;

bool any_of_words(std::string_view w, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

bool any_word(std::span<const std::string> words, std::initializer_list<std::string_view> list) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return any_of_words(w, list); });
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text must end with the suffix, as the callers check first; with a longer suffix the size
// would wrap round and the whole text would come back.
std::string_view strip_suffix(std::string_view s, std::string_view suffix) {
  return s.substr(0, s.size() - suffix.size());
}

using Reading = std::optional<torvane::expected<std::optional<ToolThickness>, std::string>>;

// Test 1: "10ga", "16gauge", or a number followed by "ga" or "gauge".
Reading gauge_thickness(std::string_view word, const std::string* next, ToolMaterial material) {
  std::optional<std::uint8_t> gauge;
  for (std::string_view suffix : {std::string_view("gauge"), std::string_view("ga")}) {
    if (word.ends_with(suffix)) {
      // A number above 255 does not fit and leaves the gauge empty, so "300ga" counts as no gauge
      // at all, while "31ga" is read and then fails the table lookup.
      gauge = read_unsigned<std::uint8_t>(strip_suffix(word, suffix));
      break;
    }
  }
  if (!gauge && next && (*next == "ga" || *next == "gauge")) gauge = read_unsigned<std::uint8_t>(word);
  // Three outcomes are kept apart: empty means the word is no gauge and the other tests may try
  // it, a thickness ends the search, and so does an error.
  if (!gauge) return std::nullopt;
  const ToolMaterialTexts& texts = material_texts(material);
  const auto inches = gauge_inches(texts.gauges, *gauge);
  if (!inches) {
    return torvane::unexpected(
        fmt::format("Torvane doesn't know how thick {} ga {} is.", unsigned{*gauge}, texts.name_word));
  }
  // For example "10ga" in mild steel: 0.1345 in times 25.4 gives 3.4163 mm, with the display "10
  // ga" and the id "10ga".
  return ToolThickness{fmt::format("{} ga", unsigned{*gauge}), fmt::format("{}ga", unsigned{*gauge}),
                       *inches * mm_per_inch};
}

// Test 2: "1/4", "1-1/2", "3/16in", "1/4\"".
std::optional<ToolThickness> fraction_thickness(std::string_view word) {
  while (word.ends_with('"')) word.remove_suffix(1);
  while (word.ends_with("in")) word.remove_suffix(2);
  // What is left after the unit marks also becomes the display, as written and not reduced: "2/8"
  // stays "2/8" although its id equals that of "1/4".
  const std::string_view text = word;
  std::uint32_t whole = 0;
  std::string_view fraction = text;
  // "1-1/2" splits into whole 1 and fraction "1/2", giving 1.5 inches, the id "1500" and 38.1 mm.
  // A dash with no number before it makes the word no fraction.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    const auto w = read_unsigned<std::uint32_t>(text.substr(0, dash));
    if (!w) return std::nullopt;
    whole = *w;
    fraction = text.substr(dash + 1);
  }
  const auto slash = fraction.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto num = read_unsigned<std::uint32_t>(fraction.substr(0, slash));
  const auto den = read_unsigned<std::uint32_t>(fraction.substr(slash + 1));
  // A zero denominator must be refused before the division below.
  if (!num || !den || *num == 0 || *den == 0) return std::nullopt;
  const double inches = static_cast<double>(whole) + static_cast<double>(*num) / static_cast<double>(*den);
  return ToolThickness{std::string(text), thousandths_id(inches), inches * mm_per_inch};
}

// Test 3: "0.25in", "0.25\"", below 10 inches.
std::optional<ToolThickness> decimal_inch_thickness(std::string_view word) {
  std::string_view number;
  if (word.ends_with('"')) {
    number = strip_suffix(word, "\"");
  } else if (word.ends_with("in")) {
    number = strip_suffix(word, "in");
  } else {
    return std::nullopt;
  }
  // Words that merely end in "in" are sorted out here, since what remains of them is not a number.
  const auto inches = read_decimal(number);
  if (!inches || !(*inches > 0 && *inches < 10)) return std::nullopt;
  return ToolThickness{short_number_text(*inches) + " in", thousandths_id(*inches), *inches * mm_per_inch};
}

// Test 4: "6.35mm" or "6.35 mm", below 250 millimetres.
std::optional<ToolThickness> millimetre_thickness(std::string_view word, const std::string* next) {
  std::string_view number;
  // The size check keeps a bare "mm" from being taken as a number with nothing in front of its
  // unit.
  if (word.ends_with("mm") && word.size() > 2) {
    number = strip_suffix(word, "mm");
  } else if (next && *next == "mm") {
    number = word;
  } else {
    return std::nullopt;
  }
  const auto mm = read_decimal(number);
  if (!mm || !(*mm > 0 && *mm < 250)) return std::nullopt;
  // Only the texts are rounded to four decimals; the millimetres keep the value as read. The point
  // becomes "p" in the id, so 6.35 gives "6p35mm".
  const std::string shortest = short_number_text(*mm);
  std::string id = shortest;
  std::replace(id.begin(), id.end(), '.', 'p');
  return ToolThickness{shortest + " mm", id + "mm", *mm};
}

std::optional<std::string_view> amps_digits(std::string_view word, const std::string* next) {
  for (std::string_view ending : {std::string_view("amps"), std::string_view("amp"), std::string_view("a")}) {
    // The digit check is what keeps ordinary words out: "plasma" ends in "a", but "plasm" is no
    // number.
    if (word.ends_with(ending) && all_ascii_digits(strip_suffix(word, ending))) return strip_suffix(word, ending);
  }
  if (all_ascii_digits(word) && next && any_of_words(*next, {"amps", "amp", "a"})) return word;
  return std::nullopt;
}

}  // namespace

// The references point to static objects and stay valid after the call. A value outside the enum
// falls through to mild steel.
const ToolMaterialTexts& material_texts(ToolMaterial m) {
  static const ToolMaterialTexts mild{"ms", "Mild steel", "mild steel", GaugeTable::Steel};
  static const ToolMaterialTexts stainless{"ss", "Stainless steel", "stainless", GaugeTable::Steel};
  static const ToolMaterialTexts aluminum{"al", "Aluminum", "aluminum", GaugeTable::Aluminum};
  switch (m) {
    case ToolMaterial::Stainless:
      return stainless;
    case ToolMaterial::Aluminum:
      return aluminum;
    case ToolMaterial::MildSteel:
      break;
  }
  return mild;
}

std::optional<double> gauge_inches(GaugeTable table, unsigned gauge) {
  // Checked before the subtraction below, which would wrap for a gauge under 3. The last valid
  // gauge is 3 + 28 - 1 = 30.
  if (gauge < first_gauge || gauge >= first_gauge + steel_gauges.size()) return std::nullopt;
  const double inches = (table == GaugeTable::Aluminum ? aluminum_gauges : steel_gauges)[gauge - first_gauge];
  if (inches == 0) return std::nullopt;
  return inches;
}

std::optional<ToolMaterial> material_from_words(std::span<const std::string> words) {
  // The order of the lists decides, not the order of the words: "stainless steel" also holds
  // "steel", which would give mild steel if that list came first.
  if (any_word(words, {"ss", "s/s", "304", "316", "stainless"})) return ToolMaterial::Stainless;
  if (any_word(words, {"al", "alum", "aluminum", "aluminium"})) return ToolMaterial::Aluminum;
  if (any_word(words, {"ms", "a36", "mild", "steel", "carbon"})) return ToolMaterial::MildSteel;
  return std::nullopt;
}

torvane::expected<std::optional<ToolThickness>, std::string> thickness_from_words(std::span<const std::string> words,
                                                                                  ToolMaterial material) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const std::string* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
    // Returns a table error as well as a thickness, so a later readable word is not tried after an
    // unknown gauge.
    if (auto gauge = gauge_thickness(word, next, material)) return *gauge;
    if (auto t = fraction_thickness(word)) return t;
    if (auto t = decimal_inch_thickness(word)) return t;
    if (auto t = millimetre_thickness(word, next)) return t;
  }
  return std::optional<ToolThickness>{};
}

std::optional<std::uint16_t> amps_from_words(std::span<const std::string> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
    const auto digits = amps_digits(words[i], next);
    if (!digits) continue;
    const auto amps = read_unsigned<std::uint16_t>(*digits);
    // A number out of range does not end the search: in "2000a 65a" the first is passed over and
    // 65 is the answer.
    if (amps && *amps >= 1 && *amps <= 1000) return amps;
  }
  return std::nullopt;
}

std::string short_number_text(double x) {
  std::string text = base::fixed_text(x, 4);
  // Zeros are cut only behind a point, or "100" could shrink to "1". For 10 the text goes from
  // "10.0000" to "10." to "10".
  if (text.find('.') != std::string::npos) {
    while (text.ends_with('0')) text.pop_back();
    if (text.ends_with('.')) text.pop_back();
  }
  return text;
}

}  // namespace torvane::setup
