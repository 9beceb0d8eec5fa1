/*
 * Fills post lines with job values. parse_template cuts a line at its braces and looks up each
 * name in placeholder_table; render_template_line then walks the pieces, copies the literals and
 * asks placeholder_value for the text of the rest. The table's row number is the enum value, which
 * links names, labels and the switch. A value that can't be used stops the line with a
 * MissingValue, while a line that fails to parse is passed through as it is.
 */
#include "core/post/post_template.hpp"

#include <cmath>

#include "base/unicode.hpp"

namespace torvane::core {

namespace {

struct PlaceholderEntry {
  std::string_view name;
  std::string_view label;
};

// Rows must stand in the order of the Placeholder enum, because placeholder_named casts the row
// index and the name and label lookups index by the value. A row left out at the end would still
// compile and leave an empty name, which {} would then match.
constexpr std::array<PlaceholderEntry, placeholder_count> placeholder_table{{
    {"pierce_height", "pierce height"},
    {"cut_height", "cut height"},
    {"safe_height", "safe height"},
    {"probe_depth", "probe depth"},
    {"switch_offset", "switch offset"},
    {"thickness", "thickness"},
    {"kerf", "kerf width"},
    {"feed", "feed rate"},
    {"plunge_feed", "plunge rate"},
    {"probe_feed", "probe feed"},
    {"pierce_delay", "pierce delay"},
    {"pierce_delay_ms", "pierce delay"},
    {"thc_volts", "THC voltage"},
    {"amps", "amps"},
    {"rpm", "spindle speed"},
    {"tool_diameter", "tool diameter"},
    {"power", "laser power"},
    {"power_s", "laser power"},
    {"quality", "waterjet quality"},
}};

std::optional<Placeholder> placeholder_named(std::string_view name) {
  for (std::size_t i = 0; i < placeholder_table.size(); ++i)
    if (placeholder_table[i].name == name) return static_cast<Placeholder>(i);
  return std::nullopt;
}

// The placeholder field has no meaning in a literal, but the defaulted comparison reads it, so
// every literal gets the same value.
TemplatePiece literal_piece(std::string_view text) {
  return TemplatePiece{TemplatePiece::Kind::Literal, text, Placeholder::pierce_height};
}

// The finite test matters for infinity, which is above zero; NaN fails both.
bool above_zero(double v) { return std::isfinite(v) && v > 0.0; }

// A zero text: after any leading "-", only "-", "0" and "." characters.
bool is_zero_text(std::string_view text) {
  return !text.empty() && text.find_first_not_of("-0.") == std::string_view::npos;
}

}  // namespace

std::string_view placeholder_name(Placeholder p) {
  return placeholder_table[static_cast<std::size_t>(p)].name;
}

std::string_view placeholder_label(Placeholder p) {
  return placeholder_table[static_cast<std::size_t>(p)].label;
}

expected<std::vector<TemplatePiece>, std::string_view> parse_template(std::string_view line) {
  std::vector<TemplatePiece> pieces;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t brace = line.find_first_of("{}", pos);
    if (brace == std::string_view::npos) {
      pieces.push_back(literal_piece(line.substr(pos)));
      return pieces;
    }
    if (line[brace] == '}') return unexpected<std::string_view>(std::string_view("}"));
    // Pushed even when empty, which keeps the alternation: {feed}{kerf} gives five pieces, three
    // of them empty literals.
    pieces.push_back(literal_piece(line.substr(pos, brace - pos)));
    const std::size_t close = line.find('}', brace + 1);
    if (close == std::string_view::npos) return unexpected<std::string_view>(line.substr(brace + 1));
    // The name runs to the first closing brace, and spaces around it are allowed: { feed } works,
    // but {feed{kerf} looks up feed{kerf and fails.
    const std::string_view name = base::trim_white_space(line.substr(brace + 1, close - brace - 1));
    const auto placeholder = placeholder_named(name);
    if (!placeholder) return unexpected<std::string_view>(name);
    pieces.push_back(TemplatePiece{TemplatePiece::Kind::Placeholder, {}, *placeholder});
    pos = close + 1;
  }
}

expected<std::string, MissingValue> placeholder_value(Placeholder p, const PostJobInfo& job,
                                                      const PostConfig& post, const NumberFormat& length,
                                                      const NumberFormat& feed) {
  const auto missing = [p] { return unexpected<MissingValue>(MissingValue{p}); };
  // Lengths may be zero or negative here; only an absent value or one that quantize refuses is
  // missing. Feeds are checked with above_zero before they get this far.
  const auto quantized = [&](std::optional<double> value,
                             const NumberFormat& format) -> expected<std::string, MissingValue> {
    if (!value) return missing();
    const auto q = quantize(*value, format);
    if (!q) return missing();
    return format_fixed(*q, format);
  };
  // A whole count printed with format_trimmed at 0 decimals; a finite value
  // whose product overflows is missing rather than written as "inf".
  const auto rounded = [&](double value) -> expected<std::string, MissingValue> {
    // Rounding first sends halves away from zero: 2.5 becomes 3, where format_trimmed alone would
    // round it to even and print 2.
    const double r = std::round(value);
    if (!std::isfinite(r)) return missing();
    return format_trimmed(r, 0);
  };

  switch (p) {
    case Placeholder::pierce_height:
      return quantized(job.pierce_height_mm, length);
    case Placeholder::cut_height:
      return quantized(job.cut_height_mm, length);
    case Placeholder::safe_height: {
      double h = post.safe_height_mm;
      // With Z zero on the table, the stock's thickness lies below the safe height: 5 mm over an
      // 18 mm sheet gives 23.0 in a millimetre post.
      if (job.process == Process::Mill && post.z_zero == ZZero::Table) h += job.thickness_mm;
      return quantized(h, length);
    }
    case Placeholder::probe_depth:
      return quantized(post.probe.depth_mm, length);
    case Placeholder::switch_offset:
      return quantized(post.probe.switch_offset_mm, length);
    case Placeholder::thickness:
      return quantized(job.thickness_mm, length);
    case Placeholder::kerf:
      return quantized(job.cut_width_mm, length);
    case Placeholder::feed:
      if (!above_zero(job.feed_mm_min)) return missing();
      return quantized(job.feed_mm_min, feed);
    case Placeholder::plunge_feed:
      if (!job.plunge_mm_min || !above_zero(*job.plunge_mm_min)) return missing();
      return quantized(job.plunge_mm_min, feed);
    case Placeholder::probe_feed:
      if (!above_zero(post.probe.feed_mm_min)) return missing();
      return quantized(post.probe.feed_mm_min, feed);
    case Placeholder::pierce_delay:
      // -0 >= 0 holds; NaN and the infinities fail.
      if (!std::isfinite(job.pierce_delay_s) || !(job.pierce_delay_s >= 0.0)) return missing();
      return format_trimmed(job.pierce_delay_s, 3);
    case Placeholder::pierce_delay_ms:
      if (!std::isfinite(job.pierce_delay_s) || !(job.pierce_delay_s >= 0.0)) return missing();
      return rounded(job.pierce_delay_s * 1000.0);
    case Placeholder::thc_volts:
      if (!job.thc_volts || !above_zero(*job.thc_volts)) return missing();
      return format_trimmed(*job.thc_volts, 1);
    case Placeholder::amps:
      // A plain integer that can't be absent, so 0 is written as 0 and never reported missing.
      return std::to_string(job.amps);
    case Placeholder::rpm:
      if (!job.spindle_rpm || !above_zero(*job.spindle_rpm)) return missing();
      return format_trimmed(*job.spindle_rpm, 0);
    case Placeholder::tool_diameter:
      return quantized(job.tool_diameter_mm, length);
    case Placeholder::power:
      if (!job.power_percent || !above_zero(*job.power_percent)) return missing();
      return format_trimmed(*job.power_percent, 1);
    case Placeholder::power_s:
      if (!job.power_percent || !above_zero(*job.power_percent)) return missing();
      // The percentage scales the post's full-power value: s_max 1000 at 45.5 percent gives 455.
      return rounded(static_cast<double>(post.s_max) * *job.power_percent / 100.0);
    case Placeholder::quality:
      if (!job.quality) return missing();
      return std::to_string(*job.quality);
  }
  // Each enumerator returns above, so only a number outside the enum gets here.
  return missing();
}

expected<std::string, MissingValue> render_template_line(std::string_view line, const PostJobInfo& job,
                                                         const PostConfig& post, const NumberFormat& length,
                                                         const NumberFormat& feed) {
  const auto pieces = parse_template(line);
  if (!pieces) return std::string(line);
  std::string out;
  for (const TemplatePiece& piece : *pieces) {
    if (piece.kind == TemplatePiece::Kind::Literal) {
      out.append(piece.literal);
      continue;
    }
    auto value = placeholder_value(piece.placeholder, job, post, length, feed);
    // One missing value fails the entire line, so no half-filled text gets out.
    if (!value) return unexpected<MissingValue>(value.error());
    if (is_zero_text(*value) && !out.empty() && out.back() == '-') out.pop_back();
    out += *value;
  }
  return out;
}

}  // namespace torvane::core
