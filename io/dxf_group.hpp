// One group-code/value pair as the text and binary DXF readers hand it on.
// String values stay raw bytes in the file's encoding; the loader decodes
// the few it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace torvane::io {

struct DxfGroup {
  enum class Type : std::uint8_t {
    Text,     // every value of a text DXF; strings of a binary DXF
    Real,     // binary double
    Integer,  // binary int16/int32/int64/bool
    Chunk,    // binary chunk (raw bytes in `text`)
  };
  int code = 0;
  Type type = Type::Text;
  std::string_view text;
  double real = 0;
  std::int64_t integer = 0;
  // Line number of the code line (text) or byte offset of the group (binary).
  std::size_t where = 0;
};

}  // namespace torvane::io
