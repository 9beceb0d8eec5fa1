#include "setup/scpost_eval.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/unicode.hpp"

namespace torvane::setup {
namespace {

constexpr std::string_view loop_problem = "a loop Torvane can't follow";
constexpr std::string_view undecided_if_problem = "an if Torvane can't evaluate (it used the first branch)";

struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last token
};

// For every block opener of the tokens, the index of the `end` or `until`
// that balances it (none: npos). One pass with a stack, so an if statement is
// collected by jumping over nested blocks instead of counting through them.
std::vector<std::size_t> block_closers(std::span<const ScpostToken> tokens) {
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> closer(tokens.size(), none);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (opens_block(tokens[i])) {
      open.push_back(i);
    } else if (closes_block(tokens[i]) && !open.empty()) {
      closer[open.back()] = i;
      open.pop_back();
    }
  }
  return closer;
}

struct Branch {
  Range condition;
  Range body;
  bool has_condition = true;  // false: the else body
};

struct IfStatement {
  std::vector<Branch> branches;  // the else body last, when there is one
  std::size_t after = 0;         // the token after the closing `end`
};

// Collects the branches of the if whose `if` token is at `at`, within
// `limit`. Block words count depth; at depth 0 `then`, `else`, `elseif` and
// `end` shape the statement. A nested block is passed whole through its
// balancing token, which is where counting would bring the depth back.
IfStatement collect_if(std::span<const ScpostToken> tokens, const std::vector<std::size_t>& closer, std::size_t at,
                       std::size_t limit) {
  IfStatement st;
  Branch current;
  current.condition.begin = at + 1;
  bool in_condition = true;
  auto close_part = [&](std::size_t i) {
    if (in_condition) {
      current.condition.end = i;
      current.body = {i, i};
    } else {
      current.body.end = i;
    }
  };
  long depth = 0;
  std::size_t i = at + 1;
  while (i < limit) {
    const ScpostToken& t = tokens[i];
    if (depth == 0 && t.kind == ScpostTokenKind::Name) {
      if (t.text == "end") {
        close_part(i);
        st.branches.push_back(current);
        st.after = i + 1;
        return st;
      }
      if (t.text == "then" && in_condition && current.has_condition) {
        current.condition.end = i;
        current.body.begin = i + 1;
        in_condition = false;
        ++i;
        continue;
      }
      if (t.text == "else" || t.text == "elseif") {
        close_part(i);
        st.branches.push_back(current);
        current = Branch{};
        if (t.text == "else") {
          current.has_condition = false;
          current.condition = {i + 1, i + 1};
          current.body.begin = i + 1;
          in_condition = false;
        } else {
          current.condition.begin = i + 1;
          in_condition = true;
        }
        ++i;
        continue;
      }
      if (opens_block(t)) {
        const std::size_t c = closer[i];
        if (c == static_cast<std::size_t>(-1) || c >= limit) {
          i = limit;  // the nested block runs to the end of the tokens
        } else {
          i = c + 1;
        }
        continue;
      }
    }
    // A stray `until` at depth 0 takes the depth below 0; from there the
    // tokens are counted one by one until it is back.
    if (opens_block(t)) {
      ++depth;
    } else if (closes_block(t)) {
      --depth;
    }
    ++i;
  }
  // Out of tokens before `end`: what was being read is one more branch; an
  // else body read so far becomes a branch with an empty, undecided condition.
  close_part(limit);
  current.has_condition = true;
  st.branches.push_back(current);
  st.after = limit;
  return st;
}

enum class Decision { Applies, DoesNotApply, Undecided };

Decision decide(std::span<const ScpostToken> condition, bool has_condition, bool metric_output) {
  if (!has_condition) return Decision::Undecided;
  const auto words = condition_words(condition);
  if (words.size() == 3 && words[0] == "scale" && words[2] == "metric") {
    const bool when_metric = words[1] == "==";
    return when_metric == metric_output ? Decision::Applies : Decision::DoesNotApply;
  }
  return Decision::Undecided;
}

// The body the if takes, appending the undecided problem when it guessed.
std::optional<Range> taken_body(std::span<const ScpostToken> tokens, const IfStatement& st, bool metric_output,
                                HandlerOutput& out) {
  const Branch* else_branch = nullptr;
  for (const Branch& b : st.branches) {
    if (!b.has_condition) {
      else_branch = &b;
      continue;
    }
    const auto d = decide(tokens.subspan(b.condition.begin, b.condition.end - b.condition.begin), true, metric_output);
    if (d == Decision::DoesNotApply) continue;
    if (d == Decision::Undecided) out.problems.emplace_back(undecided_if_problem);
    return b.body;
  }
  if (else_branch) return else_branch->body;
  return std::nullopt;
}

void append_mark(std::string& text) { text += value_mark; }

void write_text_args(std::span<const ScpostToken> args, HandlerOutput& out) {
  for (const ScpostToken& t : args) {
    if (t.kind == ScpostTokenKind::String) {
      out.text += t.text;
    } else if (is_symbol(t, ",") || is_symbol(t, "..")) {
      continue;
    } else if (!out.text.ends_with(value_mark)) {
      append_mark(out.text);
    }
  }
}

// The value group of a number call: the first group between commas that is
// neither empty nor only strings.
std::span<const ScpostToken> value_group(std::span<const ScpostToken> args) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= args.size(); ++i) {
    if (i < args.size() && !is_symbol(args[i], ",")) continue;
    const auto group = args.subspan(start, i - start);
    const bool only_strings = std::all_of(group.begin(), group.end(), [](const ScpostToken& t) {
      return t.kind == ScpostTokenKind::String;
    });
    if (!group.empty() && !only_strings) return group;
    start = i + 1;
  }
  return {};
}

void write_number_value(std::span<const ScpostToken> args, HandlerOutput& out) {
  const auto v = value_group(args);
  if (v.size() == 1 && v[0].kind == ScpostTokenKind::Name) {
    if (auto p = scpost_placeholder(v[0].text)) {
      out.text += *p;
      return;
    }
  }
  if (v.size() == 3 && v[0].kind == ScpostTokenKind::Name && is_symbol(v[1], "*")) {
    if (is_name(v[2], "scale")) {
      if (auto p = scpost_placeholder(v[0].text)) {
        out.text += *p;
        return;
      }
    }
    if (v[0].text == "pierceDelay" && v[2].kind == ScpostTokenKind::Number && v[2].text == "1000") {
      out.text += "{pierce_delay_ms}";
      return;
    }
  }
  append_mark(out.text);
}

// The closing parenthesis that matches the one before `from`, or the end.
std::size_t matching_paren(std::span<const ScpostToken> tokens, std::size_t from, std::size_t limit) {
  std::size_t depth = 1;
  for (std::size_t i = from; i < limit; ++i) {
    if (is_symbol(tokens[i], "(")) {
      ++depth;
    } else if (is_symbol(tokens[i], ")") && --depth == 0) {
      return i;
    }
  }
  return limit;
}

// A post call at `at` (post . Method ( ...)); returns the token after it,
// or nullopt when the tokens there are no post call.
std::optional<std::size_t> eval_post_call(std::span<const ScpostToken> tokens, std::size_t at, std::size_t limit,
                                          HandlerOutput& out) {
  if (at + 3 >= limit) return std::nullopt;
  if (!is_symbol(tokens[at + 1], ".") || tokens[at + 2].kind != ScpostTokenKind::Name ||
      !is_symbol(tokens[at + 3], "(")) {
    return std::nullopt;
  }
  const std::string& method = tokens[at + 2].text;
  const std::size_t first = at + 4;
  const std::size_t close = matching_paren(tokens, first, limit);
  const auto args = tokens.subspan(first, close - first);
  const std::size_t after = close < limit ? close + 1 : limit;
  if (method == "Eol") {
    out.text += '\n';
  } else if (method == "Text" || method == "ModalText") {
    write_text_args(args, out);
  } else if (method == "ModalNumber" || method == "NonModalNumber" || method == "Number") {
    if (method != "Number" && !args.empty() && args[0].kind == ScpostTokenKind::String) out.text += args[0].text;
    write_number_value(args, out);
    out.numbers.push_back({method == "ModalNumber", std::vector<ScpostToken>(args.begin(), args.end())});
  }
  return after;
}

}  // namespace

std::optional<std::string_view> scpost_placeholder(std::string_view variable) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> table{{
      {"safeZ", "{safe_height}"},
      {"feedRate", "{feed}"},
      {"cutHeight", "{cut_height}"},
      {"plungeRate", "{plunge_feed}"},
      {"pierceDelay", "{pierce_delay}"},
      {"pierceHeight", "{pierce_height}"},
  }};
  for (const auto& [name, placeholder] : table)
    if (name == variable) return placeholder;
  return std::nullopt;
}

void eval_scpost_handler(std::span<const ScpostToken> tokens, bool metric_output, HandlerOutput& out) {
  const std::vector<std::size_t> closer = block_closers(tokens);
  // Each frame walks one token range; a taken if body is a frame above the
  // rest of the range it stands in.
  struct Frame {
    std::size_t pos;
    std::size_t end;
  };
  std::vector<Frame> frames{{0, tokens.size()}};
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.pos >= f.end) {
      frames.pop_back();
      continue;
    }
    const std::size_t at = f.pos;
    const ScpostToken& t = tokens[at];
    if (t.kind != ScpostTokenKind::Name) {
      ++f.pos;
      continue;
    }
    if (t.text == "if") {
      const IfStatement st = collect_if(tokens, closer, at, f.end);
      f.pos = st.after;
      if (auto body = taken_body(tokens, st, metric_output, out); body && body->begin < body->end) {
        frames.push_back({body->begin, body->end});  // may invalidate f
      }
      continue;
    }
    if (t.text == "for" || t.text == "while" || t.text == "repeat") {
      out.problems.emplace_back(loop_problem);
      ++f.pos;
      continue;
    }
    if (t.text == "post") {
      if (auto after = eval_post_call(tokens, at, f.end, out)) {
        f.pos = *after;
        continue;
      }
    }
    ++f.pos;
  }
}

std::vector<std::string> condition_words(std::span<const ScpostToken> condition) {
  std::vector<std::string> words;
  for (const ScpostToken& t : condition)
    if (t.kind == ScpostTokenKind::Name || is_symbol(t, "==") || is_symbol(t, "~=")) words.push_back(t.text);
  return words;
}

std::vector<std::string> handler_lines(std::string_view text, std::string_view handler,
                                       std::vector<std::string>& notes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = base::trim_white_space(text.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    if (piece.find(value_mark) != std::string_view::npos) {
      std::string shown(piece);
      std::replace(shown.begin(), shown.end(), value_mark, '#');
      notes.push_back(fmt::format("Left out a line {} builds from values: {}", handler, shown));
      continue;
    }
    lines.emplace_back(piece);
  }
  return lines;
}

std::optional<unsigned> mask_decimals(std::string_view mask) {
  const std::size_t point = mask.find('.');
  if (point == std::string_view::npos) return std::nullopt;
  unsigned count = 0;
  for (std::size_t i = point + 1; i < mask.size() && (mask[i] == '0' || mask[i] == '#'); ++i) {
    if (++count >= 256) return std::nullopt;
  }
  return count;
}

std::optional<unsigned> number_call_decimals(const NumberCall& call) {
  const bool coordinate = std::any_of(call.args.begin(), call.args.end(), [](const ScpostToken& t) {
    return is_name(t, "endX") || is_name(t, "endY");
  });
  if (!coordinate) return std::nullopt;
  for (auto it = call.args.rbegin(); it != call.args.rend(); ++it) {
    if (it->kind != ScpostTokenKind::String) continue;
    if (auto d = mask_decimals(it->text)) return d;
  }
  return std::nullopt;
}

}  // namespace torvane::setup
