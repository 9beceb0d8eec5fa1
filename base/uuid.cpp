/*
 * Converts 128-bit ids between bytes, text, a number and a hash, and draws new random ones.
 * read_uuid picks the text form by length alone, checks the braces or prefix, and hands the
 * 36-character core to read_grouped, which drops the hyphens and passes the digits to read_plain,
 * where they become bytes. Faults come back as values whose positions count from the start of the
 * caller's whole text, which is why the readers take that text and an offset. Bytes are kept in
 * text order, so the text and number forms agree without swapping.
 */
#include "base/uuid.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include <span>

#include "base/random_bytes.hpp"
#include "base/utf8.hpp"

namespace torvane::base {

namespace {

constexpr std::size_t plain_length = 32;
// 32 digits and 4 hyphens; two braces make 38, and the nine characters of the prefix make 45.
constexpr std::size_t grouped_length = 36;
constexpr std::size_t braced_length = 38;
constexpr std::size_t urn_length = 45;
constexpr std::string_view urn_prefix = "urn:uuid:";
// The groups add up to 32, so a text whose groups all match fills the digit buffer of read_grouped
// exactly.
constexpr std::array<std::size_t, 5> group_digits = {8, 4, 4, 4, 12};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

UuidError fault(UuidFault f, std::string reason) {
  // Must be built before the return, which moves `reason` away.
  std::string message = "UUID parsing failed: " + reason;
  return UuidError{f, std::move(reason), std::move(message)};
}

// The character that starts at `position` of the whole text: a broken UTF-8
// sequence shows as U+FFFD, so the message itself is always valid text.
std::string character_at(std::string_view whole, std::size_t position) {
  // Where char is signed, a byte from 0x80 up would be negative and pass the ASCII test below.
  auto b = static_cast<unsigned char>(whole[position]);
  if (b < 0x80) return std::string(1, whole[position]);
  std::string out;
  append_utf8(out, decode_utf8_at(whole, position).code_point);
  return out;
}

// `position` is the byte offset in the whole text, counted from 0.
UuidError bad_character(UuidFault f, std::string_view whole, std::size_t position) {
  return fault(f, fmt::format("invalid character: found `{}` at {}", character_at(whole, position), position));
}

// Reads 32 hex digits starting at `offset` of the whole text.
expected<Uuid, UuidError> read_plain(std::string_view whole, std::size_t offset) {
  // Has no bounds check: the caller must ensure that 32 characters follow `offset`.
  Uuid id;
  for (std::size_t i = 0; i < plain_length; ++i) {
    int d = hex_digit(whole[offset + i]);
    if (d < 0) return unexpected(bad_character(UuidFault::BadCharacter, whole, offset + i));
    // The high digit comes first: "a7" makes the byte 0x0a, then 0x0a << 4 | 7 = 0xa7. This relies
    // on the bytes starting at zero.
    id.bytes[i / 2] = static_cast<std::uint8_t>(id.bytes[i / 2] << 4 | d);
  }
  return id;
}

// Reads the 8-4-4-4-12 form of 36 characters starting at `offset`.
expected<Uuid, UuidError> read_grouped(std::string_view whole, std::size_t offset) {
  const std::string_view text = whole.substr(offset, grouped_length);
  // Characters first, so a stray letter is named as such rather than as a
  // group of the wrong length.
  std::size_t groups = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') {
      ++groups;
    } else if (hex_digit(text[i]) < 0) {
      return unexpected(bad_character(UuidFault::BadCharacter, whole, offset + i));
    }
  }
  // Exactly five groups from here on, which keeps group_digits[group] in range below.
  if (groups != group_digits.size()) {
    return unexpected(fault(UuidFault::MisplacedHyphen,
                            fmt::format("invalid group count: expected 5, found {}", groups)));
  }
  std::array<char, plain_length> digits{};
  std::size_t group = 0, in_group = 0, taken = 0;
  // Goes one step past the end, so the last group, with no hyphen after it, gets the same length
  // check.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '-') {
      if (taken < plain_length) digits[taken++] = text[i];
      ++in_group;
      continue;
    }
    // Seven digits before the first hyphen give "group 0: expected 8, found 7"; groups count from
    // 0.
    if (in_group != group_digits[group]) {
      return unexpected(fault(UuidFault::MisplacedHyphen,
                              fmt::format("invalid group length in group {}: expected {}, found {}", group,
                                          group_digits[group], in_group)));
    }
    ++group;
    in_group = 0;
  }
  // Each digit was checked above, so no fault can arise here with a position in the buffer instead
  // of the whole text.
  return read_plain(std::string_view(digits.data(), digits.size()), 0);
}

}  // namespace

expected<Uuid, Error> new_uuid_v4() {
  Uuid id;
  if (auto r = random_bytes(std::as_writable_bytes(std::span(id.bytes))); !r) return unexpected(r.error());
  // Replaces the high four bits: 0xb7 becomes 0x47.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);  // version 4
  // Sets the top two bits to 10, so 0xff becomes 0xbf.
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return id;
}

std::string uuid_text(const Uuid& id) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(grouped_length);
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[id.bytes[i] >> 4]);
    out.push_back(digits[id.bytes[i] & 0x0f]);
  }
  return out;
}

expected<Uuid, UuidError> read_uuid(std::string_view text) {
  switch (text.size()) {
    case plain_length:
      return read_plain(text, 0);
    case grouped_length:
      return read_grouped(text, 0);
    case braced_length:
      if (text.front() != '{') return unexpected(bad_character(UuidFault::MissingBrace, text, 0));
      if (text.back() != '}') return unexpected(bad_character(UuidFault::MissingBrace, text, braced_length - 1));
      // Offset 1 skips the opening brace; read_grouped takes 36 characters and so leaves out the
      // closing one.
      return read_grouped(text, 1);
    case urn_length:
      for (std::size_t i = 0; i < urn_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != urn_prefix[i]) return unexpected(bad_character(UuidFault::BadPrefix, text, i));
      }
      return read_grouped(text, urn_prefix.size());
    default:
      return unexpected(fault(UuidFault::WrongLength, fmt::format("invalid length: found {}", text.size())));
  }
}

unsigned __int128 uuid_value(const Uuid& id) {
  unsigned __int128 v = 0;
  for (auto b : id.bytes) v = v << 8 | b;
  return v;
}

Uuid uuid_from_value(unsigned __int128 value) {
  Uuid id;
  // Tests before it decrements, so the unsigned index runs from 15 to 0 without wrapping.
  for (std::size_t i = id.bytes.size(); i-- > 0;) {
    id.bytes[i] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
  return id;
}

Uuid fresh_uuid_v4() {
  auto id = new_uuid_v4();
  if (!id) {
    std::fprintf(stderr, "Torvane couldn't draw a random id: %s\n", id.error().message.c_str());
    std::abort();
  }
  return *id;
}

std::size_t uuid_hash(const Uuid& id) {
  std::uint64_t hi = 0, lo = 0;
  for (std::size_t i = 0; i < 8; ++i) hi = (hi << 8) | id.bytes[i];
  for (std::size_t i = 8; i < 16; ++i) lo = (lo << 8) | id.bytes[i];
  // SplitMix64's finaliser over each half, the halves combined.
  auto mix = [](std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  // mix turns 0 into 0, so the added constant keeps a zero low half from dropping out. Mixing one
  // half before the XOR makes the order of the halves matter.
  return static_cast<std::size_t>(mix(hi ^ mix(lo + 0x9E3779B97F4A7C15ull)));
}

}  // namespace torvane::base
