/*
 * Turns pairs of raw code and value lines into two separate answers: whether a block definition
 * was left open, and which entities each block and the ENTITIES section hold. Each pair is cleaned
 * and its code parsed once, then handed to check_blocks and scan, which share no state and stop on
 * different conditions. Pairs must come in file order, since both keep track of the section and
 * block they are in. take_scan comes last, as it files the pending entity and moves the result
 * out. The free functions at the end run a fresh prescan over a whole text.
 */
#include "io/dxf_prescan.hpp"

#include "base/utf8.hpp"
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

// A last byte beyond ASCII may end a two- or three-byte space, so both tail lengths are tried. The
// match must fill the whole tail: for a blank followed by a two-byte letter, the three-byte tail
// gives 1, not 3, and nothing is trimmed.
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

// The line as the passes see it: valid UTF-8, trimmed. ASCII lines, nearly
// all of them, are trimmed in place.
std::string_view view_of(std::string_view line, bool ascii, std::string& buffer) {
  if (!ascii) {
    // The returned view points into the buffer, so code and value need one each while both are in
    // use.
    buffer = base::lossy_utf8(line);
    return trim_unicode(buffer);
  }
  const auto blank = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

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
    // Checked after each digit, so v cannot overflow. 2147483648 gets through here because it is
    // valid after a minus sign; without one the test below refuses it.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

DxfPrescan::Word DxfPrescan::word_of(std::string_view v) {
  switch (v.size()) {
    case 3: return v == "EOF" ? Word::Eof : Word::Other;
    case 5: return v == "BLOCK" ? Word::Block : Word::Other;
    case 6: return v == "ENDSEC" ? Word::Endsec : v == "ENDBLK" ? Word::Endblk : Word::Other;
    case 7: return v == "SECTION" ? Word::Section : Word::Other;
    default: return Word::Other;
  }
}

void DxfPrescan::pair(std::string_view code_line, bool code_ascii, std::string_view value_line,
                      bool value_ascii) {
  const std::string_view code = view_of(code_line, code_ascii, code_buffer_);
  const std::string_view value = view_of(value_line, value_ascii, value_buffer_);
  int number = 0;
  const bool parsed = parse_i32(code, number);
  // The block check compares codes as text: only "0" and "2" count ("00"
  // or "+0" do not).
  const bool one_digit = parsed && code.size() == 1;
  const Word word = one_digit && number == 0 ? word_of(value) : Word::Other;
  // Runs before the scan's state is looked at, so the block check goes on after an EOF or a
  // malformed code has ended the scan.
  if (!unterminated_ && one_digit) check_blocks(number, word, value);
  if (state_ != ScanState::Reading) return;
  if (!parsed) {
    state_ = ScanState::Absent;
    return;
  }
  // The scan goes by the number, so "00" counts as code 0 here; its word was skipped above and is
  // worked out now.
  scan(number, number == 0 && !one_digit ? word_of(value) : word, value);
}

void DxfPrescan::check_blocks(int code, Word word, std::string_view value) {
  if (code == 2) {
    // Only the first code 2 after SECTION names the section; later ones, such as block names, must
    // not change it.
    if (block_saw_section_) {
      in_blocks_section_ = value == "BLOCKS";
      block_saw_section_ = false;
    }
    return;
  }
  if (code != 0) return;
  switch (word) {
    case Word::Eof:
      // Text after an EOF is still read.
      if (in_block_) unterminated_ = true;
      break;
    case Word::Block:
      if (in_blocks_section_) in_block_ = true;
      break;
    case Word::Endblk:
      in_block_ = false;
      break;
    case Word::Endsec:
      // Latched, so an ENDBLK in a later section cannot undo it.
      if (in_block_) unterminated_ = true;
      in_blocks_section_ = false;
      break;
    case Word::Section:
      block_saw_section_ = true;
      break;
    case Word::Other:
      break;
  }
}

void DxfPrescan::file_current() {
  if (!current_) return;
  if (block_name_) {
    // Looked up at the block's first record, so a block without records gets no entry. The pointer
    // stays good as the map grows, because rehashing an unordered_map does not move its elements.
    if (!block_list_) block_list_ = &result_.blocks[*block_name_];
    block_list_->push_back(std::move(*current_));
  } else {
    result_.entities.push_back(std::move(*current_));
  }
  current_.reset();
}

void DxfPrescan::scan(int code, Word word, std::string_view value) {
  switch (code) {
    case 0:
      // Must come before the switch: ENDBLK and ENDSEC clear block_name_, and the block's last
      // entity would then land in the ENTITIES list.
      file_current();
      switch (word) {
        case Word::Eof:
          state_ = ScanState::Done;
          break;
        case Word::Section:
          saw_section_ = true;
          awaiting_name_ = false;
          break;
        case Word::Endsec:
          block_name_.reset();
          block_list_ = nullptr;
          awaiting_name_ = false;
          section_ = Section::Other;
          break;
        case Word::Endblk:
          block_name_.reset();
          block_list_ = nullptr;
          awaiting_name_ = false;
          break;
        case Word::Block:
          if (section_ == Section::Blocks) {
            block_name_.emplace();
            block_list_ = nullptr;
            awaiting_name_ = true;
            break;
          }
          // Outside the BLOCKS section, BLOCK is recorded like an entity of that type.
          [[fallthrough]];
        case Word::Other:
          // Ends the wait for a name, so that a code 2 belonging to an entity is not taken as the
          // block's name.
          awaiting_name_ = false;
          if (section_ == Section::Entities || block_name_) current_ = RawEntity{std::string(value), "0", false};
          break;
      }
      break;
    case 2:
      if (saw_section_) {
        section_ = value == "ENTITIES" ? Section::Entities
                   : value == "BLOCKS" ? Section::Blocks
                                       : Section::Other;
        saw_section_ = false;
      } else if (awaiting_name_ && block_name_ && block_name_->empty()) {
        block_name_ = std::string(value);
        block_list_ = nullptr;
      }
      break;
    case 8:
      if (current_) current_->layer = std::string(value);
      break;
    case 67:
      // Compared as text, so "01" does not count.
      if (current_) current_->paper_space = value == "1";
      break;
    default:
      break;
  }
}

std::optional<RawDxfScan> DxfPrescan::take_scan() {
  if (state_ == ScanState::Absent) return std::nullopt;
  // Without an EOF pair the last entity is still pending here.
  file_current();
  state_ = ScanState::Done;
  return std::move(result_);
}

bool prescan_dxf_text(std::string_view bytes, DxfPrescan& prescan) {
  if (has_binary_sentinel(bytes)) return false;
  DxfLineSplitter lines(bytes);
  std::string_view code, value;
  while (lines.next(code)) {
    // Kept now because the next call to lines.next moves on to the value line.
    const bool code_ascii = lines.ascii();
    // A final code line without a value is dropped.
    if (!lines.next(value)) break;
    prescan.pair(code, code_ascii, value, lines.ascii());
  }
  return true;
}

bool check_unterminated_blocks(std::string_view bytes) {
  DxfPrescan prescan;
  return prescan_dxf_text(bytes, prescan) && prescan.unterminated_block();
}

std::optional<RawDxfScan> scan_dxf_group_codes(std::string_view bytes) {
  DxfPrescan prescan;
  // Returns early because an unfed prescan would give an empty scan, not an absent one.
  if (!prescan_dxf_text(bytes, prescan)) return std::nullopt;
  return prescan.take_scan();
}

}  // namespace torvane::io
