/*
 * Turns floats and points into text that does not depend on a locale. Non-finite values are
 * answered first, and finite ones take their shortest round-trip digits from to_chars in
 * scientific form. shortest_fixed then places the decimal point itself, while f32_debug keeps an
 * exponent for very large and very small magnitudes. The point functions are built on f32_debug.
 */
#include "collision/f32_text.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

#include "collision/primitives.hpp"

namespace torvane::collision {
namespace {

std::string non_finite(float x) {
  if (std::isnan(x)) return "NaN";
  return std::signbit(x) ? "-inf" : "inf";
}

std::string to_chars_text(float x, std::chars_format format) {
  char buf[64];
  // With no precision given, to_chars writes the fewest digits that read back to x. It adds no
  // terminating null, so the string is cut at r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, x, format);
  return std::string(buf, r.ptr);
}

// The shortest round-trip digits in positional notation: to_chars in fixed
// mode writes the exact value of large floats (10000000272564224 for 1e16),
// so the digits come from the scientific form and are placed here.
std::string shortest_fixed(float x) {
  std::string s = to_chars_text(x, std::chars_format::scientific);
  std::string sign;
  if (s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  auto e = s.find('e');
  int exp = std::stoi(s.substr(e + 1));
  std::string digits;
  for (char ch : s.substr(0, e))
    if (ch != '.') digits += ch;
  if (digits == "0") return sign + "0";
  // 1.5e-04 has digits 15 and exp -4, so three zeros follow the point: 0.00015.
  if (exp < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
  auto int_len = static_cast<std::size_t>(exp) + 1;
  // An exponent of exp means exp + 1 digits before the point. 1e+16 pads its single digit with 16
  // zeros, while 1.25e+01 has int_len 2 and is split below into 12.5.
  if (digits.size() <= int_len) return sign + digits + std::string(int_len - digits.size(), '0');
  return sign + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

}  // namespace

std::string f32_plain(float x) {
  if (!std::isfinite(x)) return non_finite(x);
  return shortest_fixed(x);
}

std::string f32_debug(float x) {
  if (!std::isfinite(x)) return non_finite(x);
  float mag = std::fabs(x);
  // Zero is kept out of the exponent form, so it prints as 0.0, or -0.0 when its sign bit is set.
  if (mag != 0.0f && (mag >= 1e16f || mag < 1e-4f)) {
    // to_chars writes "1.5e-07" / "1e+16"; the debug form is "1.5e-7" / "1e16".
    std::string s = to_chars_text(x, std::chars_format::scientific);
    auto e = s.find('e');
    std::string mantissa = s.substr(0, e);
    // A view into s, which must stay unchanged until the return; the prefix is trimmed without
    // copying.
    std::string_view exp(s.data() + e + 1, s.size() - e - 1);
    bool negative = !exp.empty() && exp[0] == '-';
    if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
    while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
    return mantissa + "e" + (negative ? "-" : "") + std::string(exp);
  }
  std::string s = shortest_fixed(x);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string point_debug(const Point& p) {
  return "Point(" + f32_debug(p.x) + ", " + f32_debug(p.y) + ")";
}

std::string point_list_debug(std::span<const Point> points) {
  std::string out = "[";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i != 0) out += ", ";
    out += point_debug(points[i]);
  }
  out += "]";
  return out;
}

}  // namespace torvane::collision
