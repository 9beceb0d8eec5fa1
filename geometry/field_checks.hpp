// Field checks: the collector with which every validation reports its problems
// as (field path, sentence) pairs, the ready-made checks of common rules, and
// how a run of checks ends. Validations never stop at the first problem.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace torvane::geometry {

// One problem: the field's path (the list's prefix followed by the key) and
// one whole sentence ending with a full stop.
struct FieldProblem {
  std::string path;
  std::string message;

  friend bool operator==(const FieldProblem&, const FieldProblem&) = default;
};

// The problems of one run of a validation, in the order they were added;
// duplicates are kept. Every path is prefix + key, plain concatenation.
struct field_problem_list {
  std::string prefix;  // "" for a record checked by itself, "post." inside a machine profile
  std::vector<FieldProblem> problems;

  friend bool operator==(const field_problem_list&, const field_problem_list&) = default;
};

// A list with that prefix and no problems.
field_problem_list new_field_problem_list(std::string_view prefix);

// Adds (prefix + key, message) at the end.
void push_field_problem(field_problem_list& list, std::string_view key, std::string message);
// The same with a borrowed message, which is copied.
void push_field_problem_text(field_problem_list& list, std::string_view key,
                             std::string_view message);

// Adds "<label> must be greater than 0." unless value is finite and > 0
// (subnormals pass; 0, -0, infinities and NaN fail).
void check_positive_field(field_problem_list& list, std::string_view key, std::string_view label,
                          double value);
// Adds "<label> can't be negative." unless value is finite and >= 0 (-0 passes).
void check_non_negative_field(field_problem_list& list, std::string_view key,
                              std::string_view label, double value);
// Adds "<label> can't be empty." when the value is empty or only Unicode white space.
void check_not_blank_field(field_problem_list& list, std::string_view key, std::string_view label,
                           std::string_view value);
// Adds "<label> can't contain line breaks, parentheses, or semicolons." when
// the value holds a control character (C0, DEL or C1), "(", ")" or ";"; at
// most one problem per call.
void check_text_characters_field(field_problem_list& list, std::string_view key,
                                 std::string_view label, std::string_view value);
// Adds the ID sentence unless the value is 1 to 64 bytes of "a"-"z", "0"-"9"
// and "-", not starting with "-".
void check_id_field(field_problem_list& list, std::string_view key, std::string_view value);

// Moves every problem of `other`, in order, to the end of `list`; the paths
// keep the prefix they were added with.
void append_field_problems(field_problem_list& list, field_problem_list other);

// Success when no problem was added, else the problems in order. The prefix
// is dropped either way.
expected<void, std::vector<FieldProblem>> finish_field_checks(field_problem_list list);

}  // namespace torvane::geometry
