#include "base/utf8.hpp"

#include <cstring>

namespace torvane::base {

namespace {

// Bytes [lo, hi] allowed as the second byte after a lead byte; every later
// byte of a sequence is 80..BF.
struct LeadRule {
  std::uint8_t length;  // 0 for a byte that cannot start a sequence
  std::uint8_t lo, hi;
};

constexpr LeadRule lead_rule(std::uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};  // continuation bytes and overlong C0, C1
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};  // no overlong three-byte forms
  if (b == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};  // no overlong four-byte forms
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

// Length of the run of ASCII bytes at the start of [p, end), eight at a time.
std::size_t ascii_run(const unsigned char* p, const unsigned char* end) {
  const unsigned char* start = p;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ull) break;
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return static_cast<std::size_t>(p - start);
}

}  // namespace

DecodedCodePoint decode_utf8_at(std::string_view text, std::size_t pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
  const std::size_t left = text.size() - pos;
  const std::uint8_t lead = p[0];
  if (lead < 0x80) return {lead, 1, true};
  const LeadRule rule = lead_rule(lead);
  if (rule.length == 0) return {replacement_character, 1, false};
  char32_t cp = lead & (0x7F >> rule.length);
  for (std::uint8_t i = 1; i < rule.length; ++i) {
    const std::uint8_t lo = i == 1 ? rule.lo : 0x80, hi = i == 1 ? rule.hi : 0xBF;
    if (i >= left || p[i] < lo || p[i] > hi) return {replacement_character, i, false};
    cp = cp << 6 | (p[i] & 0x3F);
  }
  return {cp, rule.length, true};
}

std::size_t first_invalid_utf8(std::string_view text) {
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = begin + text.size();
  std::size_t pos = 0;
  while (pos < text.size()) {
    pos += ascii_run(begin + pos, end);
    if (pos >= text.size()) break;
    const DecodedCodePoint d = decode_utf8_at(text, pos);
    if (!d.valid) return pos;
    pos += d.length;
  }
  return std::string_view::npos;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement_character;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string lossy_utf8(std::string_view text) {
  // Copy the well-formed stretches whole; only the ill-formed subparts
  // between them are replaced.
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t bad = first_invalid_utf8(text.substr(pos));
    if (bad == std::string_view::npos) {
      if (pos == 0) return std::string(text);
      out.append(text.data() + pos, text.size() - pos);
      return out;
    }
    if (out.empty()) out.reserve(text.size() + 16);
    out.append(text.data() + pos, bad);
    out.append("\xEF\xBF\xBD");
    pos += bad + decode_utf8_at(text, pos + bad).length;
  }
}

}  // namespace torvane::base
