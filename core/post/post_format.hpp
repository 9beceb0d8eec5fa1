// How every number reaches a G-code program: a value is quantized to a whole
// count of the smallest written step, and the text is made from that count,
// so what the writer compares and what it writes always agree. Values that
// are not positions, feeds or angles are printed fixed and trimmed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/post/post_config.hpp"

namespace torvane::core {

// Inches per millimetre: the scale of every length and feed in an inch post.
inline constexpr double inch_per_mm = 0.03937007874015748;

// How one kind of value is written.
struct NumberFormat {
  double scale = 1.0;         // unit factor applied to a millimetre value
  double factor = 1.0;        // 10 to the power `decimals`
  std::uint8_t decimals = 0;  // digits after the point, at most (trailing zeros trimmed)
  friend bool operator==(const NumberFormat&, const NumberFormat&) = default;
};

// 1.0 for "mm", inch_per_mm for "in".
double unit_scale(WorkUnits units);

// X, Y, Z, I, J and every length placeholder: the post's units and decimals.
NumberFormat length_format(const PostConfig& post);
// The F word and the feed placeholders: the post's units per minute, 2 decimals.
NumberFormat feed_format(const PostConfig& post);
// The A word: degrees in every unit system, 3 decimals.
NumberFormat angle_format();
// Thickness, sheet size and tool diameter in the header comments: 4 decimals.
NumberFormat header_format(const PostConfig& post);

// (value × scale) × factor rounded half away from zero, as a whole number;
// nullopt when the rounded value is not finite or not below 1e15 in
// magnitude (NaN and infinities never are usable).
std::optional<std::int64_t> quantize(double value, const NumberFormat& format);

// A quantized value as text with the format's decimals: always a point and at
// least one digit after it, trailing zeros dropped ("12.0", "12.5"), and no
// sign on zero. Whole-number arithmetic only.
std::string format_fixed(std::int64_t quantized, const NumberFormat& format);

// The value correctly rounded to `decimals` digits (ties to even on the
// exact binary value, never exponent form), then trailing zeros and a
// trailing point cut; "-0" becomes "0". Meant for finite values.
std::string format_trimmed(double value, int decimals);

// A header length with `header_format`, or "unknown" when it is not usable.
std::string format_header_length(double value, const NumberFormat& header_format);

}  // namespace torvane::core
