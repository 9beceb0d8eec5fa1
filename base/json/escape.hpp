// JSON string text: the escapes every writer uses (\" \\ \b \t \n \f \r and
// \u00xx for the other controls, nothing else). Which bytes are UTF-8 and how
// broken ones are replaced is base/utf8's one rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torvane::base::json {

// Appends s as a JSON string with its quotation marks. Each maximal
// ill-formed UTF-8 subpart is written as one U+FFFD (as base::lossy_utf8
// does), so the text always reads back.
void append_quoted(std::string& out, std::string_view s);

}  // namespace torvane::base::json
