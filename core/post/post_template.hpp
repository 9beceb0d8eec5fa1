// Post lines as templates: the nineteen job values a line may name in
// braces, the parse of a line into literal text and placeholders, the text
// each value gives, and the filling of one line. Also the job values of one
// sheet and the missing-value failure that the sheet G-code writer shares.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "core/post/post_config.hpp"
#include "core/post/post_format.hpp"
#include "core/preset/process.hpp"

namespace torvane::core {

// The values a post line may name, numbered 0 to 18; the number is the
// value's identity.
enum class Placeholder : std::uint8_t {
  pierce_height,    // the preset's pierce height (length)
  cut_height,       // the preset's cut height (length)
  safe_height,      // the post's safe height above the stock (length)
  probe_depth,      // how far the probe may travel down (length)
  switch_offset,    // the probe's switch offset (length)
  thickness,        // the stock thickness (length)
  kerf,             // the width the preset cuts (length)
  feed,             // the preset's cutting feed (feed rate)
  plunge_feed,      // the preset's plunge feed (feed rate)
  probe_feed,       // the probe's feed (feed rate)
  pierce_delay,     // the pierce delay in seconds
  pierce_delay_ms,  // the same pierce delay in milliseconds
  thc_volts,        // the torch height control voltage
  amps,             // the plasma current
  rpm,              // the spindle speed
  tool_diameter,    // the mill tool's diameter (length)
  power,            // the laser power in percent
  power_s,          // the S value for that laser power
  quality,          // a waterjet's quality number, 1 to 5
};
inline constexpr std::size_t placeholder_count = 19;

// The name written between the braces.
std::string_view placeholder_name(Placeholder p);
// The text that names the value in messages ("pierce height", "THC voltage").
std::string_view placeholder_label(Placeholder p);

// One piece of a parsed line: a slice of the line's text (possibly empty)
// or a placeholder.
struct TemplatePiece {
  enum class Kind : std::uint8_t { Literal, Placeholder };
  Kind kind = Kind::Literal;
  std::string_view literal;                               // the text of a Literal
  core::Placeholder placeholder = Placeholder::pierce_height;  // the value of a Placeholder
  friend bool operator==(const TemplatePiece&, const TemplatePiece&) = default;
};

// The pieces of one line: a Literal first and last, alternating with the
// placeholders (2n + 1 pieces for n placeholders); they borrow `line`. A
// failure gives one text: "}" for a closing brace with no opening one, the
// rest of the line after an opening brace that is never closed, or the
// trimmed name of an unknown placeholder (names are case-sensitive; there is
// no brace escape).
expected<std::vector<TemplatePiece>, std::string_view> parse_template(std::string_view line);

// The sheet number of a job with two or more sheets.
struct SheetNumber {
  std::uint32_t number = 1;  // from 1
  std::uint32_t count = 0;
  friend bool operator==(const SheetNumber&, const SheetNumber&) = default;
};

// The values of one job on one sheet that the writer and the placeholders
// use, filled by the generate driver from the job, its preset and the sheet.
// Lengths in millimetres, feeds in millimetres per minute.
struct PostJobInfo {
  std::string job_name;
  std::string preset_name;
  std::string note;  // the preset's note; a header comment when not blank
  std::string material;
  std::string version;  // the program's version, the last header comment
  Process process = Process::Plasma;
  double thickness_mm = 0.0;
  double cut_width_mm = 0.0;  // the kerf, or the tool diameter of a mill preset
  double feed_mm_min = 0.0;
  double pierce_delay_s = 0.0;
  std::optional<double> pierce_height_mm;
  std::optional<double> cut_height_mm;
  std::optional<double> plunge_mm_min;
  std::optional<double> thc_volts;
  std::optional<double> spindle_rpm;
  std::optional<double> tool_diameter_mm;
  std::optional<double> power_percent;
  std::uint16_t amps = 0;
  std::optional<std::uint8_t> quality;
  double sheet_w_mm = 0.0;
  double sheet_l_mm = 0.0;
  std::optional<SheetNumber> sheet_number;  // only when the job has two or more sheets
  friend bool operator==(const PostJobInfo&, const PostJobInfo&) = default;
};

// A post line names a value that this job lacks (or that is not a usable
// number); the writer carries it as one kind of its error.
struct MissingValue {
  Placeholder placeholder;
  friend bool operator==(const MissingValue&, const MissingValue&) = default;
};

// The text of one value for this job and post. Lengths and feeds are
// quantized with the given formats and printed with format_fixed; the other
// values are printed with format_trimmed or as whole numbers.
expected<std::string, MissingValue> placeholder_value(Placeholder p, const PostJobInfo& job,
                                                      const PostConfig& post, const NumberFormat& length,
                                                      const NumberFormat& feed);

// One line filled in. A line that does not parse comes back unchanged (the
// post validation reports it). A zero value right after a "-" drops that
// "-", so "Z-{switch_offset}" gives "Z0.0", never "Z-0.0".
expected<std::string, MissingValue> render_template_line(std::string_view line, const PostJobInfo& job,
                                                         const PostConfig& post, const NumberFormat& length,
                                                         const NumberFormat& feed);

}  // namespace torvane::core
