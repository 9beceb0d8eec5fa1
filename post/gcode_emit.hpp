// The sheet G-code writer: one sheet's toolpath and a machine's post settings
// become the text of one program. A pure function: it reads the toolpath,
// writes no file and keeps nothing between calls.
//
// Two refusals go beyond a plain transcription of the steps: the writer keeps
// the toolpath's own (unrounded) current point and refuses, as ArcPrecision,
// an arc that turns more than about 200 degrees before it may be dropped as a
// move to the same point (a full circle) or flattened to a short line. And a
// post section line forgets what any of its address words could change, read
// with the one G-code word lexer, so packed words ("G01F500") count too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "base/expected.hpp"
#include "cam/plan/toolpath.hpp"
#include "core/post/post_config.hpp"
#include "core/post/post_template.hpp"

namespace torvane::post {

struct EmitError {
  // The post settings don't suit this toolpath; a user sentence.
  struct Invalid {
    std::string message;
  };
  using MissingValue = core::MissingValue;
  // The step (counted from 0) whose number can't be written.
  struct BadNumber {
    std::size_t step = 0;
  };
  // A cutting step before any move set the position.
  struct NoStart {
    std::size_t step = 0;
  };
  // An arc the precision can't carry, or that turns too far.
  struct ArcPrecision {
    std::size_t step = 0;
  };
  std::variant<Invalid, MissingValue, BadNumber, NoStart, ArcPrecision> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

// The user sentence of each variant.
std::string fmt_emit_error(const EmitError& e);

// The whole program text for one sheet, every line ending with the post's
// line ending, or the first error met (no text then).
expected<std::string, EmitError> emit_sheet_gcode(const core::PostConfig& post, const cam::Toolpath& toolpath,
                                                  const core::PostJobInfo& job);

// A comment's text made safe for either comment style: "(" → "[", ")" → "]",
// ";" → ",", control characters → blank, other non-ASCII → "?"; trimmed.
std::string sanitize_comment_text(std::string_view text);

// "0 s", "1 min 0 s", "2 h 2 min" or "unknown" for a negative or non-finite time.
std::string estimated_time_text(double seconds);

// What a filled post section line makes the writer forget: any X or Y word
// the position, Z the height, F the feed.
struct SectionForgets {
  bool xy = false;
  bool z = false;
  bool feed = false;
  friend bool operator==(const SectionForgets&, const SectionForgets&) = default;
};
SectionForgets section_line_forgets(std::string_view filled_line);

}  // namespace torvane::post
