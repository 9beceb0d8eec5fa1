#include "io/dxf_prescan.hpp"

#include <cstring>

#include "io/dxf_text.hpp"

namespace torvane::io {

namespace {

bool has_binary_sentinel(std::string_view bytes) {
  return bytes.size() >= 18 && bytes.substr(0, 18) == "AutoCAD Binary DXF";
}

// Length of a Unicode White_Space character at the start (or end) of s, 0
// when there is none. s is valid UTF-8.
std::size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() >= 3) {
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
      return 3;                                                // U+2000-200A, 2028, 2029, 202F
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  }
  return 0;
}

std::size_t space_at_end(std::string_view s) {
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s.back());
  if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
  for (std::size_t n = 2; n <= 3 && n <= s.size(); ++n)
    if (space_at_start(s.substr(s.size() - n)) == n) return n;
  return 0;
}

std::string_view trim_unicode(std::string_view s) {
  while (std::size_t n = space_at_start(s)) s.remove_prefix(n);
  while (std::size_t n = space_at_end(s)) s.remove_suffix(n);
  return s;
}

// Pairs of trimmed lines over the lossy UTF-8 view of the file.
class RawPairs {
 public:
  explicit RawPairs(std::string_view bytes) {
    replaced_ = replace_invalid_utf8(bytes);
    text_ = replaced_ ? std::string_view(*replaced_) : bytes;
  }
  // False at the end of the text, or at a code line with no value after it.
  bool next(std::string_view& code, std::string_view& value) {
    return line(code) && line(value) && (code = trim_unicode(code), value = trim_unicode(value), true);
  }

 private:
  bool line(std::string_view& out) {
    if (pos_ >= text_.size()) return false;
    const char* start = text_.data() + pos_;
    std::size_t rest = text_.size() - pos_;
    const void* nl = std::memchr(start, '\n', rest);
    std::size_t len = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : rest;
    out = std::string_view(start, len);
    if (nl && !out.empty() && out.back() == '\r') out.remove_suffix(1);
    pos_ += nl ? len + 1 : len;
    return true;
  }
  std::optional<std::string> replaced_;
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool parse_i32(std::string_view s, int& out) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

bool check_unterminated_blocks(std::string_view bytes) {
  if (has_binary_sentinel(bytes)) return false;
  bool saw_section = false, in_blocks_section = false, in_block = false;
  RawPairs pairs(bytes);
  std::string_view code, value;
  while (pairs.next(code, value)) {
    if (code == "2") {
      if (saw_section) {
        in_blocks_section = value == "BLOCKS";
        saw_section = false;
      }
    } else if (code == "0") {
      if (value == "EOF") {
        if (in_block) return true;
      } else if (value == "BLOCK") {
        if (in_blocks_section) in_block = true;
      } else if (value == "ENDBLK") {
        in_block = false;
      } else if (value == "ENDSEC") {
        if (in_block) return true;
        in_blocks_section = false;
      } else if (value == "SECTION") {
        saw_section = true;
      }
    }
  }
  return in_block;
}

std::optional<RawDxfScan> scan_dxf_group_codes(std::string_view bytes) {
  if (has_binary_sentinel(bytes)) return std::nullopt;
  enum class Section { Other, Entities, Blocks };
  Section section = Section::Other;
  bool saw_section = false;
  std::optional<std::string> block_name;
  bool awaiting_name = false;

  // The record being read holds slices of the text until it is filed.
  struct Current {
    std::string_view type_name;
    std::string_view layer;
    bool paper_space;
  };
  std::optional<Current> current;
  RawDxfScan scan;
  std::vector<RawEntity>* block_list = nullptr;  // list of block_name, found once per block

  auto file = [&] {
    if (!current) return;
    RawEntity e{std::string(current->type_name), std::string(current->layer), current->paper_space};
    if (block_name) {
      if (!block_list) block_list = &scan.blocks[*block_name];
      block_list->push_back(std::move(e));
    } else {
      scan.entities.push_back(std::move(e));
    }
    current.reset();
  };

  RawPairs pairs(bytes);
  std::string_view code_text, value;
  while (pairs.next(code_text, value)) {
    int code = 0;
    if (!parse_i32(code_text, code)) return std::nullopt;
    switch (code) {
      case 0:
        file();
        if (value == "EOF") return scan;
        if (value == "SECTION") {
          saw_section = true;
          awaiting_name = false;
        } else if (value == "ENDSEC") {
          block_name.reset();
          block_list = nullptr;
          awaiting_name = false;
          section = Section::Other;
        } else if (value == "ENDBLK") {
          block_name.reset();
          block_list = nullptr;
          awaiting_name = false;
        } else if (value == "BLOCK" && section == Section::Blocks) {
          block_name.emplace();
          block_list = nullptr;
          awaiting_name = true;
        } else {
          awaiting_name = false;
          if (section == Section::Entities || block_name) current = Current{value, "0", false};
        }
        break;
      case 2:
        if (saw_section) {
          section = value == "ENTITIES" ? Section::Entities
                    : value == "BLOCKS" ? Section::Blocks
                                        : Section::Other;
          saw_section = false;
        } else if (awaiting_name && block_name && block_name->empty()) {
          block_name = std::string(value);
          block_list = nullptr;
        }
        break;
      case 8:
        if (current) current->layer = value;
        break;
      case 67:
        if (current) current->paper_space = value == "1";
        break;
      default:
        break;
    }
  }
  file();
  return scan;
}

}  // namespace torvane::io
