// Reading G-code text: the comment rule and the one G-code word lexer of the
// program (a letter and the number right after it, no blank needed between
// words), with a forgiving scan that finds the address words of any line.
// Post validation and the safety checker both read words through it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace torvane::core {

// One word: an upper-case ASCII letter and a finite number.
struct GcodeWord {
  char letter = 'G';
  double value = 0.0;
  friend bool operator==(const GcodeWord&, const GcodeWord&) = default;
};

// A word as found in its line: the letter sits at `begin`, the number's text
// as written (sign included) runs from begin + 1 to `end`.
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
// ends there. The number follows the letter at once: an optional sign, then
// digits with at most one point and at least one digit. Fails with
// "'c' isn't part of a G-code word", "L has no number after it",
// "L<text> isn't a number" or "L<text> is too large".
expected<std::optional<LexedGcodeWord>, GcodeWordError> next_gcode_word(std::string_view line,
                                                                        std::size_t pos);

// Every address word of a line, in order: read after strip_comments (the
// raw line when stripping fails), stepping over whatever is not part of a
// word; a letter counts only when a number follows it. Never fails.
std::vector<GcodeWord> scan_gcode_words(std::string_view line);

}  // namespace torvane::core
