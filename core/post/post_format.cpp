/*
 * Turns doubles into program text in two steps: quantize scales a value and rounds it to a count
 * of the smallest step, and format_fixed places the point in that count's digits. The format
 * builders supply the NumberFormat that both steps must share. Plain values skip the count and go
 * through format_trimmed.
 */
#include "core/post/post_format.hpp"

#include <charconv>
#include <cmath>

namespace torvane::core {

double unit_scale(WorkUnits units) { return units == WorkUnits::in ? inch_per_mm : 1.0; }

NumberFormat length_format(const PostConfig& post) {
  // The factor and the decimals must describe the same power of ten: quantize multiplies by one
  // and format_fixed splits by the other, so 3 decimals need 1000.
  return NumberFormat{unit_scale(post.units), std::pow(10.0, static_cast<double>(post.decimals)),
                      post.decimals};
}

NumberFormat feed_format(const PostConfig& post) { return NumberFormat{unit_scale(post.units), 100.0, 2}; }

NumberFormat angle_format() { return NumberFormat{1.0, 1000.0, 3}; }

NumberFormat header_format(const PostConfig& post) {
  return NumberFormat{unit_scale(post.units), 10000.0, 4};
}

std::optional<std::int64_t> quantize(double value, const NumberFormat& format) {
  const double x = (value * format.scale) * format.factor;
  const double r = std::round(x);  // halves away from zero
  // The 1e15 limit stays below 2^53, so the double holds the count exactly and the cast can't
  // overflow.
  if (!std::isfinite(r) || !(std::fabs(r) < 1e15)) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

std::string format_fixed(std::int64_t quantized, const NumberFormat& format) {
  // The magnitude's digits split `decimals` places from the right. Working on
  // the digit text rather than on 10^decimals keeps every decimals count
  // exact, even those whose power does not fit 64 bits.
  const std::uint64_t magnitude = quantized < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(quantized)
                                                : static_cast<std::uint64_t>(quantized);
  std::string digits = std::to_string(magnitude);
  const std::size_t d = format.decimals;
  // Zeros on the left leave at least one whole digit: -5 at 3 decimals becomes 0005 and is written
  // -0.005.
  if (digits.size() < d + 1) digits.insert(0, d + 1 - digits.size(), '0');
  std::string_view whole(digits.data(), digits.size() - d);
  std::string_view rest(digits.data() + whole.size(), d);
  while (!rest.empty() && rest.back() == '0') rest.remove_suffix(1);

  std::string text;
  text.reserve(digits.size() + 3);
  if (quantized < 0) text += '-';
  text.append(whole);
  text += '.';
  if (rest.empty())
    text += '0';
  else
    text.append(rest);
  return text;
}

std::string format_trimmed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  // The largest double has 309 whole digits; sign, point and digits besides.
  std::string text(static_cast<std::size_t>(decimals) + 320, '\0');
  const auto r = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                               decimals);
  text.resize(static_cast<std::size_t>(r.ptr - text.data()));
  // Without a point the zeros are whole digits: 1200 at 0 decimals must not shrink to 12.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

std::string format_header_length(double value, const NumberFormat& header_format) {
  const auto q = quantize(value, header_format);
  return q ? format_fixed(*q, header_format) : std::string("unknown");
}

}  // namespace torvane::core
