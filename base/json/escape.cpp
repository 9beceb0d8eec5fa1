/*
 * Copies a string into JSON text in runs: bytes that need no change, valid multi-byte UTF-8
 * included, are only stepped over, then appended in one go when a byte to replace or the end is
 * reached.
 */
#include "base/json/escape.hpp"

#include "base/utf8.hpp"

namespace torvane::base::json {

using base::DecodedCodePoint;
using base::decode_utf8_at;

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const DecodedCodePoint d = decode_utf8_at(s, i);
      if (d.valid) {
        i += d.length;
        continue;
      }
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          // U+FFFD for each maximal ill-formed subpart, as base::lossy_utf8.
          out += "\xEF\xBF\xBD";
          // Steps over the whole ill-formed part; the continue then skips the ++i below, which
          // would drop the byte after it.
          i += decode_utf8_at(s, i).length;
          run = i;
          continue;
        }
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

}  // namespace torvane::base::json
