// Texts from outside (a name, an id, a path the page gave) as messages and
// log lines quote them: whole when short, else cut to a bounded length, so
// that a huge text sent on purpose cannot make every answer and log line huge.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvane::base {

// How many characters of an outside text a message quotes.
inline constexpr std::size_t echo_chars = 200;

// The text itself when it holds at most `limit` characters (code points);
// otherwise its first `limit` characters followed by "…". Cuts only between
// characters of valid UTF-8.
std::string echo_text(std::string_view text, std::size_t limit = echo_chars);

}  // namespace torvane::base
