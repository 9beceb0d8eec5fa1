// The answer of a command as compact JSON text in a new buffer, written by the
// record's one declaration: fields in declaration order, absent optionals as
// null, floats shortest with ".0" on whole values, non-finite floats as null,
// UUIDs in 36 lower-case characters. A text or path that is not valid UTF-8
// is written with U+FFFD and logged, so an answer never fails after the
// command's work is done.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/json/record.hpp"

namespace torvane::app::forms {

// The hook that logs one WARN line naming the key of a lossy text.
void warn_lossy_text(std::string_view key);

// `reserve_bytes`: room taken for the text at once, for a large answer whose
// size the caller can estimate (growing the buffer copies it each time).
template <class T>
std::string write_answer(const T& value, std::size_t reserve_bytes = 0) {
  std::string out;
  out.reserve(reserve_bytes);
  auto sink = base::json::answer_text_sink(out, base::json::Style::compact, &warn_lossy_text);
  base::json::Codec<T>::write(*sink, value);
  return out;
}

// The answer of a command that has nothing to report.
inline std::string write_answer(std::nullptr_t) { return "null"; }

}  // namespace torvane::app::forms
