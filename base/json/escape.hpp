// JSON string text: the escapes every writer uses (\" \\ \b \t \n \f \r and
// \u00xx for the other controls, nothing else) and the UTF-8 check that the
// reader and the path writer share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvane::base::json {

// Length of the well-formed UTF-8 sequence at s[i] (1-4), or 0 when the bytes
// there are not one (overlong forms, surrogates, beyond U+10FFFF, truncated).
std::size_t utf8_sequence_at(std::string_view s, std::size_t i);
bool valid_utf8(std::string_view s);

// Appends s as a JSON string with its quotation marks. Each maximal
// ill-formed UTF-8 subpart is written as one U+FFFD (as base::lossy_utf8
// does), so the text always reads back.
void append_quoted(std::string& out, std::string_view s);

}  // namespace torvane::base::json
