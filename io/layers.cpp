// Layer-name rules: list lookups, reading a layer's name as a feature layer,
// and the warning for names that only look like one.
#include "io/layers.hpp"

#include <array>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "io/import_records.hpp"

namespace torvane::io {

namespace {

using geometry::FeatureKind;

struct Keyword {
  std::string_view word;
  FeatureKind kind;
};

// Every longer form before the shorter word that begins it.
constexpr std::array<Keyword, 12> keywords = {{
    {"pocketing", FeatureKind::Pocket},
    {"pocketed", FeatureKind::Pocket},
    {"pockets", FeatureKind::Pocket},
    {"pocket", FeatureKind::Pocket},
    {"drilling", FeatureKind::Drill},
    {"drilled", FeatureKind::Drill},
    {"drills", FeatureKind::Drill},
    {"drill", FeatureKind::Drill},
    {"engraving", FeatureKind::Engrave},
    {"engraved", FeatureKind::Engrave},
    {"engraves", FeatureKind::Engrave},
    {"engrave", FeatureKind::Engrave},
}};

struct UnitWord {
  std::string_view text;
  double mm_per_unit;
};

// Compared with text that is already lower-cased, so only lower-case spellings are needed here.
constexpr std::array<UnitWord, 6> unit_words = {{
    {"mm", 1.0},
    {"cm", 10.0},
    {"in", 25.4},
    {"inch", 25.4},
    {"inches", 25.4},
    {"\"", 25.4},
}};

// The point is a separator here but also part of a number: right after a keyword it is dropped, so
// "drill.8" reads as 8, while in "engrave_0.5" it stands inside the digit run and stays.
bool is_name_separator(char c) { return c == ' ' || c == '-' || c == '.' || c == '_'; }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded, which never changes the length, so unequal sizes can be refused at once.
// Other bytes, such as those of accented letters in UTF-8, must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool on_list(const std::vector<std::string>& list, std::string_view name) {
  for (const auto& entry : list) {
    if (ascii_iequals(entry, name)) return true;
  }
  return false;
}

std::string normalized(std::string_view layer) {
  return base::lower_case(base::trim_white_space(layer));
}

LayerRule::Feature through(FeatureKind kind, bool has_unread_text) {
  return {LayerDepth{LayerDepth::Through{}}, has_unread_text, kind};
}

// A run of ASCII digits and points as a decimal number: none when it holds no
// digit, more than one point, or does not fit a double.
std::optional<double> parse_decimal(std::string_view run) {
  // The caller passes only digits and points, so whatever is not a point counts as a digit.
  std::size_t points = 0;
  std::size_t digits = 0;
  for (const char c : run) {
    if (c == '.') ++points;
    else ++digits;
  }
  if (digits == 0 || points > 1) return std::nullopt;
  std::string text(run);
  // Brings the short forms to digits on both sides of the point: "6." becomes "6" and ".5" becomes
  // "0.5". At least one digit is known to be there, so the text cannot become empty.
  if (text.back() == '.') text.pop_back();
  if (text.front() == '.') text.insert(text.begin(), '0');
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Unlike is_name_separator this leaves points alone. For "pocket_6_mm" it gets "_mm" and returns
// "mm". The result is a view into the caller's text.
std::string_view trim_unit_separators(std::string_view text) {
  const auto is_sep = [](char c) { return c == '_' || c == '-' || c == ' '; };
  while (!text.empty() && is_sep(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_sep(text.back())) text.remove_suffix(1);
  return text;
}

// Reads keyword, separators, number and unit in that order. None means the name is no feature
// layer at all; a name that is one but whose remainder cannot be read still counts, as Through
// with has_unread_text set. "Pocket_6 mm" gives a pocket with WithUnit{1.0, 6}.
std::optional<LayerRule::Feature> classify_layer_name(std::string_view layer) {
  const std::string s = normalized(layer);
  const Keyword* keyword = nullptr;
  for (const auto& k : keywords) {
    if (std::string_view(s).starts_with(k.word)) {
      keyword = &k;
      // The first hit is the longest because of the table's order. If "drill" were tried before
      // "drilling", "drilling_8" would leave "ing_8" and be refused below.
      break;
    }
  }
  if (keyword == nullptr) return std::nullopt;
  const FeatureKind kind = keyword->kind;

  std::string_view rest = std::string_view(s).substr(keyword->word.size());
  if (rest.empty()) return through(kind, false);
  // A letter straight after the keyword makes it part of another word: "pocketknife" is no
  // feature, while "pocket6" is.
  if (!is_name_separator(rest.front()) && !is_ascii_digit(rest.front())) return std::nullopt;

  while (!rest.empty() && is_name_separator(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return through(kind, false);

  std::size_t run = 0;
  while (run < rest.size() && (is_ascii_digit(rest[run]) || rest[run] == '.')) ++run;
  const std::optional<double> number = parse_decimal(rest.substr(0, run));
  // Reached by "pocket_left", whose digit run is empty, and by "pocket_0", as a depth must be
  // above zero. The comparison is written so that NaN would fail it too.
  if (!number || !(*number > 0.0)) return through(kind, true);

  const std::string_view unit = trim_unit_separators(rest.substr(run));
  // A bare number is kept unscaled, as the drawing's unit is not known from the name: "drill_8"
  // gives InDrawingUnits{8}.
  if (unit.empty()) return LayerRule::Feature{LayerDepth{LayerDepth::InDrawingUnits{*number}}, false, kind};
  for (const auto& u : unit_words) {
    // The whole remainder must be the unit. "pocket_0.25in" gives WithUnit{25.4, 0.25}, that is
    // 6.35 mm, but "pocket_6mm deep" leaves "mm deep" and falls through to the unread case.
    if (unit == u.text) {
      return LayerRule::Feature{LayerDepth{LayerDepth::WithUnit{u.mm_per_unit, *number}}, false, kind};
    }
  }
  return through(kind, true);
}

// True for "pocketknife", false for "POCKET_6", which classify_layer_name accepts. The stem
// "engrav" covers both "engrave" and "engraving".
bool starts_like_milled_layer(std::string_view layer) {
  if (classify_layer_name(layer)) return false;
  const std::string s = normalized(layer);
  const std::string_view v = s;
  return v.starts_with("pocket") || v.starts_with("drill") || v.starts_with("engrav");
}

// The first match wins, so a layer on both the milled and the ignore list is milled, and of two
// milled entries with the same name the earlier one counts. These lookups do not trim the name,
// whereas classify_layer_name does: " DIM" does not match the entry "DIM".
LayerRule layer_rule_for(const ImportOptions& options, std::string_view layer) {
  for (const auto& entry : options.milled_layers) {
    if (ascii_iequals(entry.layer, layer)) {
      return LayerRule{LayerRule::Feature{entry.depth, false, entry.kind}};
    }
  }
  if (on_list(options.ignore_layers, layer)) return LayerRule{LayerRule::Ignore{}};
  if (on_list(options.mark_layers, layer)) return LayerRule{LayerRule::Mark{}};
  if (options.classify_by_name) {
    if (auto feature = classify_layer_name(layer)) return LayerRule{*feature};
  }
  return LayerRule{LayerRule::Cut{}};
}

std::vector<MilledLayerRule> milled_layer_rules(const std::vector<core::MilledLayer>& layers) {
  std::vector<MilledLayerRule> rules;
  rules.reserve(layers.size());
  for (const auto& l : layers) {
    MilledLayerRule rule{l.layer, l.kind, LayerDepth{LayerDepth::Through{}}};
    // The setting is already in millimetres, so the factor is 1.0 and the drawing's unit has no
    // effect on it.
    if (l.depth_mm) rule.depth = LayerDepth{LayerDepth::WithUnit{1.0, *l.depth_mm}};
    rules.push_back(std::move(rule));
  }
  return rules;
}

// Does not test the name itself; starts_like_milled_layer is the check that belongs before it.
geometry::Issue milled_layer_warning(std::string_view layer) {
  geometry::Issue issue;
  issue.severity = geometry::Severity::Warning;
  issue.code = geometry::IssueCode::FeaturesLeftOut;
  issue.message = fmt::format(
      "Layer {} starts like a milled layer but isn't read as one, so its lines are cut through. "
      "Name it like POCKET_6, DRILL_8 or ENGRAVE_0.5, or add it to Milled Layers in Settings > Machine.",
      layer);
  return issue;
}

}  // namespace torvane::io
