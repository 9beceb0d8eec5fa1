/*
 * Turns G-code text into lines, words and a comparable form, and matches written lines against a
 * post's template lines. next_gcode_word is the lexer; it returns where a word ends, and its
 * callers pass that back as the next position. It knows nothing of comments, so a line goes
 * through strip_comments first. Program lines and template lines both pass through normalize_code,
 * which lets match_line_pattern compare literal text byte for byte. Nothing is kept between calls.
 */
#include "core/post/gcode_read.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "core/post/post_template.hpp"
#include "fmt/format.h"

namespace torvane::core {

namespace {

// The tests cover ASCII alone and ignore the locale, so a byte of a multi-byte character is never
// taken for a letter or digit.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The whole character at `pos` as text, and its byte length; an ill-formed
// byte shows as U+FFFD.
std::pair<std::string, std::size_t> character_at(std::string_view line, std::size_t pos) {
  // `pos` must lie inside the line. Without the cast, bytes from 0x80 up would be negative where
  // char is signed and would pass the ASCII test below.
  const auto b = static_cast<unsigned char>(line[pos]);
  if (b < 0x80) return {std::string(1, line[pos]), 1};
  const base::DecodedCodePoint d = base::decode_utf8_at(line, pos);
  std::string text;
  base::append_utf8(text, d.code_point);
  return {text, d.length};
}

// The number's value, or why it can't be one. from_chars takes no "+", so a
// leading "+" is stepped over by hand. Out of range means overflow when a
// digit other than zero stands before the point, else underflow to zero.
expected<double, std::string> number_value(char letter, std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0.0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                 std::chars_format::fixed);
  // from_chars reports overflow and underflow with the same code and leaves `value` alone, so the
  // text decides: "-000.0…01" with enough zeros has the whole part "000" and gives -0.0, while a 1
  // with 400 zeros after it is too large.
  if (r.ec == std::errc::result_out_of_range) {
    std::string_view whole = digits;
    if (!whole.empty() && whole.front() == '-') whole.remove_prefix(1);
    whole = whole.substr(0, whole.find('.'));
    if (whole.find_first_not_of('0') != std::string_view::npos)
      return unexpected(fmt::format("{}{} is too large", letter, text));
    return digits.front() == '-' ? -0.0 : 0.0;
  }
  // The whole text has to be used up; a number followed by anything else is refused rather than
  // cut short.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size())
    return unexpected(fmt::format("{}{} isn't a number", letter, text));
  if (!std::isfinite(value)) return unexpected(fmt::format("{}{} is too large", letter, text));
  return value;
}

}  // namespace

expected<std::string, std::string> strip_comments(std::string_view line) {
  std::string kept;
  kept.reserve(line.size());
  bool in_comment = false;
  for (char c : line) {
    // This test comes first, so a ";" inside parentheses is comment text: "G1 (a;b) X5" keeps both
    // words. After a ";" outside them the function returns at once, and parentheses in the rest of
    // the line are not checked.
    if (in_comment) {
      if (c == ')') in_comment = false;
      else if (c == '(') return unexpected(std::string("a comment has a parenthesis inside it"));
      continue;
    }
    if (c == '(') in_comment = true;
    else if (c == ')') return unexpected(std::string("a closing parenthesis has no opening one"));
    else if (c == ';') return kept;
    else kept += c;
  }
  // Reached only when no ";" ended the line, so a comment still open here has run to the end of
  // the line.
  if (in_comment) return unexpected(std::string("a comment isn't closed"));
  return kept;
}

expected<std::optional<LexedGcodeWord>, GcodeWordError> next_gcode_word(std::string_view line,
                                                                        std::size_t pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size()) return std::optional<LexedGcodeWord>();
  if (!is_ascii_letter(line[pos])) {
    // The error spans the whole character, so a scan that resumes after it doesn't land on a
    // continuation byte and report the same character again.
    auto [text, length] = character_at(line, pos);
    return unexpected(GcodeWordError{fmt::format("'{}' isn't part of a G-code word", text), pos, pos + length});
  }
  const std::size_t begin = pos;
  const char letter = ascii_upper(line[pos]);
  std::size_t end = pos + 1;
  // Controllers read "G 01" as G1: blanks may stand between the letter and
  // its number.
  while (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
  const std::size_t number_begin = end;
  if (end < line.size() && (line[end] == '-' || line[end] == '+')) ++end;
  bool point = false;
  bool digit = false;
  // The number stops at the first character that can't continue it. "X1.2.3" gives X1.2 and leaves
  // ".3", which the next call refuses; "X1E5" gives X1 and then E5, since there is no exponent
  // form.
  for (; end < line.size(); ++end) {
    const char c = line[end];
    if (is_ascii_digit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A sign or a point alone is no number. Resuming just past the letter lets a scan of "GX5" skip
  // the G and still read X5.
  if (!digit)
    return unexpected(GcodeWordError{fmt::format("{} has no number after it", letter), begin, begin + 1});
  const std::string_view text = line.substr(number_begin, end - number_begin);
  auto value = number_value(letter, text);
  // The number's text was complete and only its value failed, so resuming at `end` keeps a scan
  // from starting again among its digits.
  if (!value) return unexpected(GcodeWordError{std::move(value.error()), begin, end});
  return std::optional<LexedGcodeWord>(LexedGcodeWord{GcodeWord{letter, *value}, begin, end});
}

std::vector<GcodeWord> scan_gcode_words(std::string_view line) {
  auto stripped = strip_comments(line);
  // The lexer gets views into `text`, so this copy has to live through the loop. With an unclosed
  // comment, as in "G1 (X5", the raw line is read and X5 counts as a word.
  const std::string text = stripped ? std::move(*stripped) : std::string(line);
  std::vector<GcodeWord> words;
  std::size_t pos = 0;
  for (;;) {
    auto next = next_gcode_word(text, pos);
    if (!next) {
      // `resume` is always past the offending character, so each turn moves forward and the loop
      // ends.
      pos = next.error().resume;
      continue;
    }
    if (!*next) break;
    words.push_back((*next)->word);
    pos = (*next)->end;
  }
  return words;
}

std::optional<long long> code_times_ten(double value) {
  const double ten = 10.0 * value;
  const double whole = std::round(ten);
  // The tolerance absorbs the rounding of a decimal times ten: 38.2 gives 382, but 1.25 gives
  // 12.5, which is 0.5 from a whole number and has no code.
  if (std::fabs(ten - whole) > std::max(std::fabs(ten), 1.0) * 1e-9) return std::nullopt;
  // The limit keeps the cast below within long long, where a larger double would be undefined
  // behaviour.
  if (std::fabs(whole) > 9e15) return std::nullopt;
  return static_cast<long long>(whole);
}

std::vector<std::string_view> split_program_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    // The views borrow from the caller's text, which must outlive them. Empty lines are kept so
    // that line numbers stay right, and a text ending in "\n" gets no extra empty line.
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string normalize_code(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    bool blank = false;
    if (b < 0x80) {
      blank = base::is_white_space(b);
    } else {
      const base::DecodedCodePoint d = base::decode_utf8_at(text, pos);
      length = d.length;
      blank = d.valid && base::is_white_space(d.code_point);
    }
    if (blank) {
      // A blank is only noted here and written before the next visible character, so leading and
      // trailing blanks vanish and a run becomes one: "  g1 \t x5 " gives "G1 X5". No blank is
      // added, so "g1x5" stays one piece.
      pending_blank = !out.empty();
    } else {
      if (pending_blank) out += ' ';
      pending_blank = false;
      if (length == 1) out += ascii_upper(text[pos]);
      else out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

expected<std::vector<GcodeWord>, std::string> tokenize_gcode_line(std::string_view line) {
  std::vector<GcodeWord> words;
  std::size_t pos = 0;
  for (;;) {
    auto next = next_gcode_word(line, pos);
    // One unreadable word discards the words already read; scan_gcode_words is the driver that
    // carries on instead.
    if (!next) return unexpected(std::move(next.error().message));
    if (!*next) return words;
    words.push_back((*next)->word);
    pos = (*next)->end;
  }
}

expected<PreparedLine, std::string> prepare_program_line(std::string_view line) {
  auto stripped = strip_comments(line);
  if (!stripped) return unexpected(std::move(stripped.error()));
  const std::string_view text = *stripped;
  // Leading white space goes; the normal form drops it anyway, so only the
  // place of a line-number word needs finding.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      if (!base::is_white_space(b)) break;
      ++pos;
    } else {
      const base::DecodedCodePoint d = base::decode_utf8_at(text, pos);
      if (!d.valid || !base::is_white_space(d.code_point)) break;
      pos += d.length;
    }
  }
  PreparedLine out;
  std::size_t after_number = pos;
  // "N10 G1 X5" loses "N10", but an N without a digit right after it, as in "N 10", is kept as an
  // ordinary word.
  if (pos < text.size() && (text[pos] == 'N' || text[pos] == 'n')) {
    std::size_t end = pos + 1;
    while (end < text.size() && is_ascii_digit(text[end])) ++end;
    if (end > pos + 1) after_number = end;
  }
  if (after_number != pos) {
    out.normalized = normalize_code(text.substr(after_number));
    out.words = std::string(text.substr(after_number));
  } else {
    // `text` is a view of `*stripped`, so the normal form has to be made before the string is
    // moved out on the next line.
    out.normalized = normalize_code(text);
    out.words = std::move(*stripped);
  }
  return out;
}

namespace {

// Stands for a placeholder while a template line is normalized: no white
// space, no letter, and never written by a post line.
constexpr char number_mark = '\x01';

// The length of the number at the start of `text` (an optional "-", digits,
// an optional point with digits after it), or 0 when there is none.
std::size_t number_length(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < text.size() && is_ascii_digit(text[i])) ++i;
  // A "-" alone or a number starting with its point, such as ".5", counts as no number.
  if (i == digits) return 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
  }
  return i;
}

bool is_zero_number(std::string_view number) {
  std::size_t i = 0;
  while (i < number.size() && number[i] == '-') ++i;
  // "-0.000" is zero because nothing but zeros and points follows the sign; "0.001" is not.
  return number.substr(i).find_first_not_of("0.") == std::string_view::npos;
}

}  // namespace

LinePattern build_line_pattern(std::string_view line) {
  std::string joined;
  const auto parsed = parse_template(line);
  if (!parsed) {
    joined = std::string(line);
  } else {
    for (const TemplatePiece& piece : *parsed) {
      if (piece.kind == TemplatePiece::Kind::Literal) joined.append(piece.literal);
      else joined += number_mark;
    }
  }
  // Normalizing happens after joining, because a blank at the edge of a single piece would be
  // lost. Literal "g1 x", a placeholder, literal "  y" and a placeholder become "G1 X", Number, "
  // Y", Number.
  const std::string text = normalize_code(joined);
  LinePattern pattern;
  std::size_t start = 0;
  for (;;) {
    const std::size_t mark = text.find(number_mark, start);
    const std::size_t stop = mark == std::string::npos ? text.size() : mark;
    // No literal is added between two adjacent marks or before a leading one, which keeps literals
    // non-empty.
    if (stop > start)
      pattern.pieces.push_back(LinePiece{LinePiece::Kind::Literal, text.substr(start, stop - start)});
    if (mark == std::string::npos) break;
    pattern.pieces.push_back(LinePiece{LinePiece::Kind::Number, {}});
    start = mark + 1;
  }
  return pattern;
}

std::optional<LinePattern> pattern_from_post_line(std::string_view line) {
  const auto stripped = strip_comments(line);
  const std::string text = stripped ? *stripped : std::string(line);
  if (base::trim_white_space(text).empty()) return std::nullopt;
  return build_line_pattern(text);
}

std::vector<LinePattern> collect_line_patterns(const std::vector<std::string>& lines) {
  std::vector<LinePattern> patterns;
  for (const std::string& line : lines)
    if (auto p = pattern_from_post_line(line)) patterns.push_back(std::move(*p));
  return patterns;
}

std::vector<LinePattern> collect_post_line_patterns(const PostConfig& post) {
  std::vector<LinePattern> patterns;
  const auto add = [&](const std::vector<std::string>& lines) {
    for (LinePattern& p : collect_line_patterns(lines)) patterns.push_back(std::move(p));
  };
  // Only the lists of lines are gathered; the single codes such as `torch_on` and `marker_on` give
  // no pattern here.
  add(post.header);
  add(post.before_pierce);
  add(post.after_pierce);
  add(post.before_torch_off);
  add(post.after_cut);
  add(post.before_mark);
  add(post.after_mark);
  add(post.footer);
  if (post.bevel) {
    add(post.bevel->start);
    add(post.bevel->before_cut);
    add(post.bevel->end);
  }
  return patterns;
}

bool match_line_pattern(const LinePattern& pattern, std::string_view line) {
  std::string_view rest = line;
  const std::vector<LinePiece>& pieces = pattern.pieces;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const LinePiece& piece = pieces[k];
    if (piece.kind == LinePiece::Kind::Number) {
      // The longest number is taken and never shortened afterwards, so matching is one pass
      // without backtracking.
      const std::size_t n = number_length(rest);
      if (n == 0) return false;
      rest.remove_prefix(n);
      continue;
    }
    if (rest.starts_with(piece.literal)) {
      rest.remove_prefix(piece.literal.size());
      continue;
    }
    // A "-" before a number the writer wrote as zero is dropped with it.
    const std::string_view lit = piece.literal;
    // Literal "Z-" and a Number accept "Z0": "Z-" doesn't match, "Z" does, and the "0" after it is
    // zero. "Z5" fails, because a dropped sign there would change the value.
    if (!lit.ends_with('-') || k + 1 >= pieces.size() || pieces[k + 1].kind != LinePiece::Kind::Number)
      return false;
    const std::string_view unsigned_lit = lit.substr(0, lit.size() - 1);
    if (!rest.starts_with(unsigned_lit)) return false;
    const std::string_view after = rest.substr(unsigned_lit.size());
    const std::size_t n = number_length(after);
    if (n == 0 || !is_zero_number(after.substr(0, n))) return false;
    rest = after.substr(n);
    ++k;  // the Number piece is consumed with it
  }
  // Text left over after the last piece is a mismatch, so a pattern never matches just the start
  // of a line.
  return rest.empty();
}

}  // namespace torvane::core
