#include "base/uuid.hpp"

#include <fmt/format.h>

#include <span>

#include "base/random_bytes.hpp"

namespace torvane::base {

namespace {

constexpr std::size_t plain_length = 32;
constexpr std::size_t grouped_length = 36;
constexpr std::size_t braced_length = 38;
constexpr std::size_t urn_length = 45;
constexpr std::string_view urn_prefix = "urn:uuid:";
constexpr std::array<std::size_t, 5> group_digits = {8, 4, 4, 4, 12};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

UuidError fault(UuidFault f, std::string why) {
  return UuidError{f, "UUID can't be parsed: " + why};
}

// A character as a message shows it: printable ASCII quoted, anything else as
// its byte value, so a broken text never ends up in the message raw.
std::string shown(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b >= 0x20 && b < 0x7f) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02x}", b);
}

UuidError bad_character(char c, std::size_t position) {
  return fault(UuidFault::BadCharacter,
               fmt::format("invalid character {} at position {}, expected a hexadecimal digit",
                           shown(c), position + 1));
}

// Reads 32 hex digits from `digits`; `offset` is where they start in the
// caller's whole text, for the positions in messages.
expected<Uuid, UuidError> read_plain(std::string_view digits, std::size_t offset) {
  Uuid id;
  for (std::size_t i = 0; i < plain_length; ++i) {
    int d = hex_digit(digits[i]);
    if (d < 0) return unexpected(bad_character(digits[i], offset + i));
    id.bytes[i / 2] = static_cast<std::uint8_t>(id.bytes[i / 2] << 4 | d);
  }
  return id;
}

// Reads the 8-4-4-4-12 form; `offset` as for read_plain.
expected<Uuid, UuidError> read_grouped(std::string_view text, std::size_t offset) {
  // Characters first, so a stray letter is named as such rather than as a
  // group of the wrong length.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '-' && hex_digit(text[i]) < 0) return unexpected(bad_character(text[i], offset + i));
  }
  // The groups must be 8-4-4-4-12 digits long; with 36 characters in all and
  // every group checked in turn, a wrong count of groups shows up as the first
  // group of the wrong length.
  std::array<char, plain_length> digits{};
  std::size_t group = 0, in_group = 0, taken = 0, start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '-') {
      if (taken < plain_length) digits[taken++] = text[i];
      ++in_group;
      continue;
    }
    if (group >= group_digits.size() || in_group != group_digits[group]) {
      return unexpected(fault(
          UuidFault::MisplacedHyphen,
          fmt::format("hyphen out of place: group {} has {} digits, expected {} (positions {} to {})",
                      group + 1, in_group, group < group_digits.size() ? group_digits[group] : 0,
                      offset + start + 1, offset + i)));
    }
    ++group;
    in_group = 0;
    start = i + 1;
  }
  return read_plain(std::string_view(digits.data(), digits.size()), offset);
}

bool starts_with_urn_prefix(std::string_view text) {
  for (std::size_t i = 0; i < urn_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != urn_prefix[i]) return false;
  }
  return true;
}

}  // namespace

expected<Uuid, Error> new_uuid_v4() {
  Uuid id;
  if (auto r = random_bytes(std::as_writable_bytes(std::span(id.bytes))); !r) return unexpected(r.error());
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0f) | 0x40);  // version 4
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
      if (text.front() != '{' || text.back() != '}') {
        return unexpected(fault(UuidFault::MissingBrace,
                                "a UUID of 38 characters must be enclosed in '{' and '}'"));
      }
      return read_grouped(text.substr(1, grouped_length), 1);
    case urn_length:
      if (!starts_with_urn_prefix(text)) {
        return unexpected(fault(UuidFault::BadPrefix,
                                "a UUID of 45 characters must start with \"urn:uuid:\""));
      }
      return read_grouped(text.substr(urn_prefix.size()), urn_prefix.size());
    default:
      return unexpected(fault(UuidFault::WrongLength,
                              fmt::format("wrong length {}, expected 32, 36, 38 or 45 characters",
                                          text.size())));
  }
}

unsigned __int128 uuid_value(const Uuid& id) {
  unsigned __int128 v = 0;
  for (auto b : id.bytes) v = v << 8 | b;
  return v;
}

Uuid uuid_from_value(unsigned __int128 value) {
  Uuid id;
  for (std::size_t i = id.bytes.size(); i-- > 0;) {
    id.bytes[i] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
  return id;
}

}  // namespace torvane::base
