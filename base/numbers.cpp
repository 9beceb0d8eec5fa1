/*
 * Turns doubles into text through std::to_chars. The float form takes the shortest scientific
 * digits apart into sign, digits and exponent, then lays them out again in plain or exponent
 * notation. The fixed form prints straight into a buffer sized for the largest double and leaves
 * values that aren't finite to the float form.
 */
#include "base/numbers.hpp"

#include <charconv>
#include <cstring>
#include <system_error>

namespace torvane::base {

void append_float_text(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  // Shortest digits in scientific form: "-d.ddde±XX".
  char sci[40];
  auto r = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  const char* p = sci;
  const char* end = r.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  int n = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[n++] = *p;
    ++p;
  }
  int exp = 0;
  // from_chars accepts a minus sign but no plus, so a plus is stepped over first.
  std::from_chars(p + 1 + (p[1] == '+'), end, exp);  // "e+16" / "e-07"
  if (n == 1 && digits[0] == '0') exp = 0;            // zero has exponent 0

  if (exp >= -5 && exp <= 15) {
    if (exp >= 0) {
      int whole = exp + 1;
      // Zeros fill in once the digits run out: 4.5e+01 gives "45", 1e+02 gives "1" and two zeros.
      for (int i = 0; i < whole; ++i) out += i < n ? digits[i] : '0';
      out += '.';
      if (n > whole)
        out.append(digits + whole, n - whole);
      else
        out += '0';
    } else {
      out += "0.";
      // 1e-05 gets four zeros before its digit: 0.00001.
      out.append(-exp - 1, '0');
      out.append(digits, n);
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, n - 1);
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  char e[8];
  auto er = std::to_chars(e, e + sizeof e, exp < 0 ? -exp : exp);
  out.append(e, er.ptr);
}

std::string float_text(double x) {
  std::string s;
  append_float_text(s, x);
  return s;
}

std::string fixed_text(double x, int decimals) {
  if (!std::isfinite(x)) return float_text(x);
  // 1e308 with many decimals needs about 330 + decimals characters.
  std::string buf(400 + static_cast<std::size_t>(decimals < 0 ? 0 : decimals), '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed,
                         decimals < 0 ? 0 : decimals);
  buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
  return buf;
}

}  // namespace torvane::base
