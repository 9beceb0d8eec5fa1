// Reading G-code text: program lines, the comment rule, the normalized form
// in which lines and codes are compared, the one G-code word lexer of the
// program (a letter and the number right after it, no blank needed between
// words) with its strict and forgiving drivers, and the patterns that know a
// post's own template lines whatever values were filled in. Post validation
// and the safety checker both read words through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "core/post/post_config.hpp"

namespace torvane::core {

// One word: an upper-case ASCII letter and a finite number.
struct GcodeWord {
  char letter = 'G';
  double value = 0.0;
  friend bool operator==(const GcodeWord&, const GcodeWord&) = default;
};

// A word as found in its line: the letter sits at `begin`, the number's text
// as written (sign included, after any blanks) ends at `end`.
struct LexedGcodeWord {
  GcodeWord word;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Why no word could be read. `at` is the offending character (a stray
// character, or the letter of a word whose number is missing or unusable);
// a scan that steps over it goes on at `resume`.
struct GcodeWordError {
  std::string message;
  std::size_t at = 0;
  std::size_t resume = 0;
};

// The line without its comments, kept characters as they stand. "(" opens a
// comment and ")" closes it; ";" makes the rest of the line a comment.
// Fails with "a closing parenthesis has no opening one", "a comment has a
// parenthesis inside it" or "a comment isn't closed".
expected<std::string, std::string> strip_comments(std::string_view line);

// Reads the word after the blanks and tabs at `pos`; nullopt when the line
// ends there. The number follows the letter, after any blanks and tabs: an
// optional sign, then
// digits with at most one point and at least one digit. Fails with
// "'c' isn't part of a G-code word", "L has no number after it",
// "L<text> isn't a number" or "L<text> is too large".
expected<std::optional<LexedGcodeWord>, GcodeWordError> next_gcode_word(std::string_view line,
                                                                        std::size_t pos);

// Every address word of a line, in order: read after strip_comments (the
// raw line when stripping fails), stepping over whatever is not part of a
// word; a letter counts only when a number follows it. Never fails.
std::vector<GcodeWord> scan_gcode_words(std::string_view line);

// A G or M word's value times ten as a whole number (G21 is 210, G38.2 is
// 382), when the value has at most one decimal (within a relative 1e-9): the
// one rule by which both the checker and post validation know a code.
std::optional<long long> code_times_ten(double value);

// The lines of a program text, in order (line n is element n - 1). The text
// is cut after every "\n"; the "\n" and one "\r" before it are removed. A
// last piece without "\n" is a line when it is not empty.
std::vector<std::string_view> split_program_lines(std::string_view text);

// The words of a text split at white space (any Unicode white space), ASCII
// letters upper-cased, joined with one blank; a blank text gives "".
std::string normalize_code(std::string_view text);

// Every word of a comment-free line, read with next_gcode_word from its
// start; the first word that can't be read fails the whole line.
expected<std::vector<GcodeWord>, std::string> tokenize_gcode_line(std::string_view line);

// A program line as the checker compares and reads it: `normalized` is the
// comment-free line without leading white space and without a leading
// line-number word (N and digits), normalized; `words` is the text the words
// are read from: the comment-free line, or what follows a dropped line-number
// word. Both borrow nothing.
struct PreparedLine {
  std::string normalized;
  std::string words;
};

// strip_comments, then the line-number word and the normal form as above;
// fails with strip_comments' text.
expected<PreparedLine, std::string> prepare_program_line(std::string_view line);

// A post template line as a matcher of written lines: literal normalized
// text and the places where a filled-in number stands.
struct LinePiece {
  enum class Kind : std::uint8_t { Literal, Number };
  Kind kind = Kind::Literal;
  std::string literal;  // the text of a Literal, never empty
  friend bool operator==(const LinePiece&, const LinePiece&) = default;
};

struct LinePattern {
  std::vector<LinePiece> pieces;
  friend bool operator==(const LinePattern&, const LinePattern&) = default;
};

// The pattern of one template line; a line whose template does not parse is
// one literal of its normalized text. Never fails.
LinePattern build_line_pattern(std::string_view line);

// The pattern of one post line after its comments are stripped (the whole
// line when stripping fails); none for a line that is blank then.
std::optional<LinePattern> pattern_from_post_line(std::string_view line);

// The patterns of the lines that give one, in order.
std::vector<LinePattern> collect_line_patterns(const std::vector<std::string>& lines);

// The patterns of every template line of a post: header, before_pierce,
// after_pierce, before_torch_off, after_cut, before_mark, after_mark, footer,
// then the bevel head's start, before_cut and end lines when it has one.
std::vector<LinePattern> collect_post_line_patterns(const PostConfig& post);

// True when the normalized line is exactly the pattern with numbers in its
// Number places (an optional "-", digits, an optional point and digits; no
// "+"). A literal ending in "-" before a number also accepts the number zero
// without the "-", as the writer drops the sign of a zero.
bool match_line_pattern(const LinePattern& pattern, std::string_view line);

}  // namespace torvane::core
