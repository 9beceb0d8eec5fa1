// Reading a SheetCAM post handler without running it: the calls that write
// output are followed, the if statements on the output units are decided,
// what cannot be followed is told as a problem, and SheetCAM's variables are
// written as the placeholders Torvane's G-code writer fills in post lines.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "setup/scpost_tokens.hpp"

namespace torvane::setup {

// Written where the handler writes a value that has no placeholder; a line
// holding one is never used as a post line.
inline constexpr char value_mark = '\x01';

// One call of `Number`, `ModalNumber` or `NonModalNumber`.
struct NumberCall {
  bool modal = false;  // ModalNumber only
  std::vector<ScpostToken> args;  // every token between the parentheses, commas included
};

struct HandlerOutput {
  std::string text;  // strings written, line feeds, placeholders and value marks
  std::vector<NumberCall> numbers;
  std::vector<std::string> problems;
};

// The placeholder a SheetCAM variable is written as ("{safe_height}" for
// `safeZ` ...); none for every other variable.
std::optional<std::string_view> scpost_placeholder(std::string_view variable);

// Appends what the handler's tokens write. `metric_output` decides the
// `scale == metric` tests. Never fails; nested ifs are followed on a stack of
// its own, so the depth of a post's nesting cannot exhaust the call stack.
void eval_scpost_handler(std::span<const ScpostToken> tokens, bool metric_output, HandlerOutput& out);

// The words that decide an if condition: its names and the symbols == and ~=.
std::vector<std::string> condition_words(std::span<const ScpostToken> condition);

// The post lines of a handler's output: trimmed, empty ones dropped, and a
// line built from values left out with a note.
std::vector<std::string> handler_lines(std::string_view text, std::string_view handler,
                                       std::vector<std::string>& notes);

// The decimals a SheetCAM number format (0.0000, 0.###) writes; none without
// a point or at 256 or more.
std::optional<unsigned> mask_decimals(std::string_view mask);

// The decimals of a coordinate call (one that names endX or endY), from its
// last format string that has any; none otherwise.
std::optional<unsigned> number_call_decimals(const NumberCall& call);

}  // namespace torvane::setup
