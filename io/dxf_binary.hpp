// Binary DXF: the group-code/value pairs after the sentinel
// "AutoCAD Binary DXF\r\n\x1a\0", with 2-byte codes (R13 and later) or 1-byte
// codes with the 255 escape (R12), value types by group-code range.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "io/dxf_group.hpp"

namespace torvane::io {

inline constexpr std::string_view dxf_binary_sentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

// How the value of a group code is stored in binary DXF.
enum class DxfBinaryValue { String, Double, Int16, Int32, Int64, Bool, Chunk };
DxfBinaryValue dxf_binary_value_type(int code);

// Pull reader over the whole file, sentinel included. Every read is bounds
// checked; a value that runs past the end is an error naming its group.
class DxfBinaryReader {
 public:
  explicit DxfBinaryReader(std::string_view file);
  bool next(DxfGroup& group);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  static std::string where(const DxfGroup& group);
  bool one_byte_codes() const { return one_byte_codes_; }
  std::size_t size_hint() const { return data_.size(); }

 private:
  std::string_view data_;
  std::size_t pos_;
  bool one_byte_codes_ = false;
  std::string error_;
};

}  // namespace torvane::io
