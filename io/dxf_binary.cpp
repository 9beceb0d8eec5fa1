/*
 * Splits a binary DXF file into groups, one per call of next(). Each call reads a group code,
 * derives the value's type from it and then reads the value, so the code alone decides how many
 * bytes are consumed. next() returns false both at the end of the data and on an error; error_ is
 * set only for the latter, and then every later call returns false as well.
 */
#include "io/dxf_binary.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace torvane::io {

// A wrong type here shifts every group after it, since the types differ in length. Codes in none
// of the ranges, such as 0 or 100, are NUL-terminated strings.
DxfBinaryValue dxf_binary_value_type(int c) {
  if ((c >= 10 && c <= 59) || (c >= 110 && c <= 149) || (c >= 210 && c <= 239) ||
      (c >= 460 && c <= 469) || (c >= 1010 && c <= 1059))
    return DxfBinaryValue::Double;
  if ((c >= 60 && c <= 79) || (c >= 170 && c <= 179) || (c >= 270 && c <= 289) ||
      (c >= 370 && c <= 389) || (c >= 400 && c <= 409) || (c >= 1060 && c <= 1070))
    return DxfBinaryValue::Int16;
  if ((c >= 90 && c <= 99) || (c >= 420 && c <= 459) || c == 1071) return DxfBinaryValue::Int32;
  if (c >= 160 && c <= 169) return DxfBinaryValue::Int64;
  if (c >= 290 && c <= 299) return DxfBinaryValue::Bool;
  if ((c >= 310 && c <= 319) || c == 1004) return DxfBinaryValue::Chunk;
  return DxfBinaryValue::String;
}

// For example, the bytes 0, 0, 'S' mean 2-byte codes and 0, 'S' mean 1-byte codes.
DxfBinaryReader::DxfBinaryReader(std::string_view file) : data_(file), pos_(dxf_binary_sentinel.size()) {
  // The first pair is (0, "SECTION"): a zero byte after the first code byte
  // means 2-byte codes.
  one_byte_codes_ = !(data_.size() > pos_ + 1 && data_[pos_ + 1] == '\0');
}

namespace {
template <class T>
T load_le(const char* p) {
  T v;
  // Values sit at arbitrary offsets, so they are copied rather than read through a cast pointer.
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    // Not a target of this program; kept so the byte order stays explicit.
    auto* b = reinterpret_cast<unsigned char*>(&v);
    for (std::size_t i = 0; i < sizeof v / 2; ++i) std::swap(b[i], b[sizeof v - 1 - i]);
  }
  return v;
}
}  // namespace

bool DxfBinaryReader::next(DxfGroup& g) {
  if (!error_.empty() || pos_ >= data_.size()) return false;
  std::size_t start = pos_;
  std::size_t left = data_.size() - pos_;
  int code;
  if (one_byte_codes_) {
    auto b = static_cast<unsigned char>(data_[pos_]);
    // 255 is an escape: the real code follows in two bytes, so 255, 0x2F, 0x04 is group 1071.
    if (b == 255) {
      if (left < 3) {
        error_ = fmt::format("byte {}: binary group code runs past the end of the file", start);
        return false;
      }
      code = load_le<std::uint16_t>(data_.data() + pos_ + 1);
      pos_ += 3;
    } else {
      code = b;
      pos_ += 1;
    }
  } else {
    if (left < 2) {
      error_ = fmt::format("byte {}: binary group code runs past the end of the file", start);
      return false;
    }
    code = load_le<std::uint16_t>(data_.data() + pos_);
    pos_ += 2;
  }
  left = data_.size() - pos_;
  const char* p = data_.data() + pos_;
  auto past_end = [&] {
    error_ = fmt::format("binary value of group {} runs past the end of the file", code);
    return false;
  };
  // Set before the value is read, so a failed call has already changed g. Value members that
  // g.type does not select keep what an earlier group left in them.
  g.code = code;
  g.where = start;
  switch (dxf_binary_value_type(code)) {
    case DxfBinaryValue::String: {
      const void* nul = std::memchr(p, '\0', left);
      if (!nul) return past_end();
      std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nul) - p);
      g.type = DxfGroup::Type::Text;
      // A view into the file's bytes, without the NUL; it is valid only as long as they are.
      g.text = std::string_view(p, n);
      pos_ += n + 1;
      break;
    }
    case DxfBinaryValue::Double:
      if (left < 8) return past_end();
      g.type = DxfGroup::Type::Real;
      g.real = load_le<double>(p);
      pos_ += 8;
      break;
    case DxfBinaryValue::Int16:
      if (left < 2) return past_end();
      g.type = DxfGroup::Type::Integer;
      g.integer = load_le<std::int16_t>(p);
      pos_ += 2;
      break;
    case DxfBinaryValue::Int32:
      if (left < 4) return past_end();
      g.type = DxfGroup::Type::Integer;
      g.integer = load_le<std::int32_t>(p);
      pos_ += 4;
      break;
    case DxfBinaryValue::Int64:
      if (left < 8) return past_end();
      g.type = DxfGroup::Type::Integer;
      g.integer = load_le<std::int64_t>(p);
      pos_ += 8;
      break;
    case DxfBinaryValue::Bool:
      if (left < 1) return past_end();
      g.type = DxfGroup::Type::Integer;
      // Read as unsigned, so a byte of 255 gives 255 and not -1.
      g.integer = static_cast<unsigned char>(*p);
      pos_ += 1;
      break;
    case DxfBinaryValue::Chunk: {
      if (left < 1) return past_end();
      std::size_t n = static_cast<unsigned char>(*p);
      // left is at least 1 here, so the subtraction cannot wrap. A length of 0 gives an empty
      // chunk and consumes one byte.
      if (left - 1 < n) return past_end();
      g.type = DxfGroup::Type::Chunk;
      g.text = std::string_view(p + 1, n);
      pos_ += 1 + n;
      break;
    }
  }
  return true;
}

std::string DxfBinaryReader::where(const DxfGroup& group) {
  return fmt::format("byte {}", group.where);
}

}  // namespace torvane::io
