/*
 * Builds file names, length texts and message texts from values passed in, and keeps no state
 * between calls. The file name functions clean each name first and then join the pieces, while the
 * sheet suffix is put into a finished name. The message functions go from a copy's id to its
 * part's id and then to the part, and fall back to general words when either step finds nothing.
 */
#include "core/files/names.hpp"

#include <array>
#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace torvane::core {

// Path separators are replaced too, so "a/b." becomes "a_b". The result can be empty, as for
// "...".
std::string safe_file_name_part(std::string_view text) {
  std::string mapped;
  mapped.reserve(text.size());
  for (auto it = base::CodePoints(text).begin(), end = base::CodePoints(text).end(); it != end; ++it) {
    const char32_t c = *it;
    if (c == U' ' || c == U'-' || c == U'.' || c == U'_') {
      mapped.push_back(static_cast<char>(c));
    } else if (it.valid() && base::is_letter_or_digit(c)) {
      base::append_utf8(mapped, c);
    } else {
      mapped.push_back('_');
    }
  }
  std::string out(base::trim_white_space(mapped));
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::string gcode_file_name(std::string_view job_name, std::string_view second_name,
                            std::string_view extension) {
  std::string job = safe_file_name_part(job_name);
  if (job.empty()) job = "job";
  // Only the job name has a fallback, and the extension is passed without its dot: "...", "Steel
  // 3" and "nc" give "job__Steel 3.nc".
  return fmt::format("{}__{}.{}", job, safe_file_name_part(second_name), extension);
}

std::string sheet_numbered_file_name(std::string_view file_name, std::size_t sheet_index,
                                     std::size_t sheet_count) {
  if (sheet_count <= 1) return std::string(file_name);
  const std::string suffix = fmt::format("__sheet-{}-of-{}", sheet_index + 1, sheet_count);
  const std::size_t dot = file_name.rfind('.');
  // A dot in first place starts a hidden name, not an extension, so the suffix goes at the end.
  // Otherwise the last dot splits the name: "a.b.nc" with index 0 of 3 gives
  // "a.b__sheet-1-of-3.nc".
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}{}", file_name, suffix);
  return fmt::format("{}{}.{}", file_name.substr(0, dot), suffix, file_name.substr(dot + 1));
}

std::string length_text_in_units(double length_mm, WorkUnits units) {
  const bool inches = units == WorkUnits::in;
  const double value = inches ? length_mm / 25.4 : length_mm;
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, inches ? 3 : 1);
  // Only a non-finite value or one of over 390 digits overflows the buffer; both read as written.
  std::string number = result.ec == std::errc() ? std::string(buffer.data(), result.ptr)
                                                : fmt::format("{}", value);
  // Zeros are dropped only after a decimal point, so 100.0 ends as "100" and not "1".
  if (number.find('.') != std::string::npos) {
    while (!number.empty() && number.back() == '0') number.pop_back();
    while (!number.empty() && number.back() == '.') number.pop_back();
  }
  // Must follow the stripping: -0.04 mm is rounded to "-0.0", stripped to "-0" and only then
  // matches.
  if (number == "-0") number = "0";
  return fmt::format("{} {}", number, inches ? "in" : "mm");
}

// Rebuilds the former text from the current one and compares it whole, case included, so a target
// that differs anywhere else is left alone.
bool with_former_product_name(std::string& target, std::string_view current) {
  constexpr std::string_view product = "Torvane";
  std::string former;
  bool named = false;
  for (std::size_t pos = 0; pos < current.size();) {
    if (current.substr(pos, product.size()) == product) {
      former += "Vesk";
      pos += product.size();
      named = true;
    } else {
      former.push_back(current[pos++]);
    }
  }
  // Without the named test, a text that never mentions the product would count as renamed when it
  // equals the target.
  if (!named || target != former) return false;
  target = std::string(current);
  return true;
}

namespace {

std::optional<base::Uuid> part_of_copy(const base::Uuid& copy_id, std::span<const geometry::Instance> copies) {
  for (const geometry::Instance& copy : copies)
    if (copy.id == copy_id) return copy.part_id;
  return std::nullopt;
}

// Null means that the copy or its part is missing. The pointer leads into the caller's parts and
// lasts only as long as they do.
const geometry::Part* known_part_of_copy(const base::Uuid& copy_id, std::span<const geometry::Instance> copies,
                                         std::span<const geometry::Part> parts) {
  const std::optional<base::Uuid> part_id = part_of_copy(copy_id, copies);
  if (!part_id) return nullptr;
  for (const geometry::Part& part : parts)
    if (part.id == *part_id) return &part;
  return nullptr;
}

}  // namespace

std::string part_name_for_message(const base::Uuid& copy_id, std::span<const geometry::Instance> copies,
                                  std::span<const geometry::Part> parts) {
  const geometry::Part* part = known_part_of_copy(copy_id, copies, parts);
  return part ? part->name : std::string("a part");
}

std::string part_name_for_message_owned(const base::Uuid& first_copy, const base::Uuid* second_copy,
                                        std::span<const geometry::Instance> copies,
                                        std::span<const geometry::Part> parts) {
  if (second_copy == nullptr) return part_name_for_message(first_copy, copies, parts);
  // Optional ids are compared, so two unknown copies count as equal and give "Two parts", while
  // one known and one unknown give "Bracket and a part". Different parts that share a name are
  // still listed as two names.
  if (part_of_copy(first_copy, copies) != part_of_copy(*second_copy, copies))
    return fmt::format("{} and {}", part_name_for_message(first_copy, copies, parts),
                       part_name_for_message(*second_copy, copies, parts));
  // Two copies of one part; when that part is not known there is no name to
  // put in "Two ... parts".
  const geometry::Part* part = known_part_of_copy(first_copy, copies, parts);
  return part ? fmt::format("Two {} parts", part->name) : std::string("Two parts");
}

}  // namespace torvane::core
