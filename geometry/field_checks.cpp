#include "geometry/field_checks.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/utf8.hpp"
#include "fmt/format.h"

namespace torvane::geometry {

namespace {

// Unicode's White_Space property, the set a blank value may consist of.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// C0 controls, DEL and the C1 controls.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_refused_text_character(char32_t c) {
  return is_control(c) || c == U'(' || c == U')' || c == U';';
}

bool is_id_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_valid_id(std::string_view value) {
  if (value.empty() || value.size() > 64) return false;
  if (value.front() == '-') return false;
  for (char c : value) {
    if (!is_id_character(c)) return false;
  }
  return true;
}

}  // namespace

field_problem_list new_field_problem_list(std::string_view prefix) {
  return field_problem_list{std::string(prefix), {}};
}

void push_field_problem(field_problem_list& list, std::string_view key, std::string message) {
  std::string path;
  path.reserve(list.prefix.size() + key.size());
  path.append(list.prefix).append(key);
  list.problems.push_back(FieldProblem{std::move(path), std::move(message)});
}

void push_field_problem_text(field_problem_list& list, std::string_view key,
                             std::string_view message) {
  push_field_problem(list, key, std::string(message));
}

void check_positive_field(field_problem_list& list, std::string_view key, std::string_view label,
                          double value) {
  // -0 > 0 is false and every comparison with NaN is false, so this passes
  // exactly the finite values above zero, subnormals included.
  if (std::isfinite(value) && value > 0.0) return;
  push_field_problem(list, key, fmt::format("{} must be greater than 0.", label));
}

void check_non_negative_field(field_problem_list& list, std::string_view key,
                              std::string_view label, double value) {
  // -0 >= 0 holds, so negative zero counts as zero.
  if (std::isfinite(value) && value >= 0.0) return;
  push_field_problem(list, key, fmt::format("{} can't be negative.", label));
}

void check_not_blank_field(field_problem_list& list, std::string_view key, std::string_view label,
                           std::string_view value) {
  // Trimming white space from both ends leaves nothing exactly when every
  // character is white space. A byte that is not UTF-8 decodes to U+FFFD,
  // which is content.
  const bool blank = std::ranges::all_of(base::CodePoints(value), is_white_space);
  if (blank) push_field_problem(list, key, fmt::format("{} can't be empty.", label));
}

void check_text_characters_field(field_problem_list& list, std::string_view key,
                                 std::string_view label, std::string_view value) {
  // Decoding scalar values (not bytes) is what lets the C1 controls be seen.
  // any_of stops at the first refused character: one problem per call.
  if (std::ranges::any_of(base::CodePoints(value), is_refused_text_character)) {
    push_field_problem(
        list, key,
        fmt::format("{} can't contain line breaks, parentheses, or semicolons.", label));
  }
}

void check_id_field(field_problem_list& list, std::string_view key, std::string_view value) {
  if (is_valid_id(value)) return;
  push_field_problem_text(list, key, "Use 1 to 64 lowercase letters, digits, and dashes for the ID.");
}

void append_field_problems(field_problem_list& list, field_problem_list other) {
  list.problems.reserve(list.problems.size() + other.problems.size());
  for (FieldProblem& problem : other.problems) list.problems.push_back(std::move(problem));
}

expected<void, std::vector<FieldProblem>> finish_field_checks(field_problem_list list) {
  if (list.problems.empty()) return {};
  return unexpected(std::move(list.problems));
}

}  // namespace torvane::geometry
