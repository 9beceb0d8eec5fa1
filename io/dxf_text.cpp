/*
 * Splits a text DXF into lines, joins them into code and value pairs, and turns raw string bytes
 * into UTF-8. Lines are views into the text, which must outlive them; newlines and bytes beyond
 * ASCII are found as bit masks over 64-byte blocks, and the ASCII flag goes with the line to the
 * prescan. The first malformed pair stops the reader for good, but the rest can still be drained
 * to the prescan. String decoding stands apart: it follows the version and code page set so far,
 * so these must be set before the strings they govern.
 */
#include "io/dxf_text.hpp"

#include <fmt/format.h>
#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/utf8.hpp"
#include "io/dxf_prescan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvane::io {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Signed decimal integer with an optional "+" or "-"; nothing else.
bool parse_code(std::string_view s, int& out) {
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
    // Checking after each digit keeps v from overflowing on a long run. 2147483648 has to pass
    // here because with a minus it is the lowest int; without one, the range check below refuses
    // it.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  out = static_cast<int>(v);
  return true;
}

void append_code_point(std::string& out, char32_t cp) { base::append_utf8(out, cp); }

// The cast matters where char is signed: 0xE9 would compare as negative and pass for ASCII.
bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of "\U+XXXX" at s[i], or -1.
long escape_at(std::string_view s, std::size_t i) {
  // An escape takes seven bytes, so the length test keeps the indexes below inside the string.
  // "\U+0041" gives 65; a lower-case u gives -1.
  if (i + 7 > s.size() || s[i] != '\\' || s[i + 1] != 'U' || s[i + 2] != '+') return -1;
  long v = 0;
  for (std::size_t k = 3; k < 7; ++k) {
    int d = hex_digit(s[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

// ---- lines ----------------------------------------------------------------

DxfLineSplitter::DxfLineSplitter(std::string_view text) : text_(text) { load_block(); }

void DxfLineSplitter::load_block() {
  // A text of 100 bytes gives 64, then 36 for the block at 64. The inner min keeps the subtraction
  // from wrapping when block_ is past the end.
  const std::size_t n = std::min<std::size_t>(64, text_.size() - std::min(block_, text_.size()));
  const char* p = text_.data() + block_;
  std::uint64_t mask = 0;
  std::uint64_t high = 0;
  // Only a full block takes the 16-byte loads; a shorter tail goes byte by byte, so nothing past
  // the text is read. Mask bits beyond the tail stay 0.
  if (n == 64) {
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    for (int i = 0; i < 4; ++i) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, newline)));
      // movemask gathers the top bit of each byte, which is set exactly for 0x80 and above.
      const auto top = static_cast<std::uint32_t>(_mm_movemask_epi8(chunk));
      mask |= static_cast<std::uint64_t>(bits) << (16 * i);
      high |= static_cast<std::uint64_t>(top) << (16 * i);
    }
#else
    for (std::size_t i = 0; i < 64; ++i) {
      mask |= static_cast<std::uint64_t>(p[i] == '\n') << i;
      high |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]) >= 0x80) << i;
    }
#endif
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      mask |= static_cast<std::uint64_t>(p[i] == '\n') << i;
      high |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]) >= 0x80) << i;
    }
  }
  mask_ = mask;
  high_ = high;
}

bool DxfLineSplitter::high_between(std::size_t from, std::size_t to) const {
  if (from >= to) return false;
  // Shifting by 64 is undefined, so a range to the block's end gets its mask directly. From 2 to 5
  // gives 31 without 3, that is bits 2, 3 and 4.
  const std::uint64_t below_to = to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  const std::uint64_t below_from = (std::uint64_t{1} << from) - 1;
  return (high_ & below_to & ~below_from) != 0;
}

// Entered with no newline left in the block, so the loop runs at least once. A line that starts at
// 60 with its newline at 70 checks bits 60 to 63, then finds offset 6 in the block at 64: ten
// bytes, and the next line starts at 71.
bool DxfLineSplitter::next_across(std::string_view& line) {
  bool high = false;
  while (mask_ == 0) {
    // Must come before load_block replaces high_. A line that starts just past this block gives 64
    // here, an empty range.
    high = high || high_between(pos_ > block_ ? pos_ - block_ : 0, 64);
    block_ += 64;
    if (block_ >= text_.size()) {
      // The last line has no newline.
      line = text_.substr(pos_);
      pos_ = text_.size();
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ascii_ = !high;
      return true;
    }
    load_block();
  }
  const auto offset = static_cast<std::size_t>(std::countr_zero(mask_));
  // Clears the lowest set bit, the newline just used: binary 10100 becomes 10000.
  mask_ &= mask_ - 1;
  ascii_ = !(high || high_between(0, offset));
  line = text_.substr(pos_, block_ + offset - pos_);
  pos_ = block_ + offset + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// ---- pairs ----------------------------------------------------------------

bool DxfTextReader::next_line(std::string_view& line, bool& ascii) {
  if (!lines_.next(line)) return false;
  ascii = lines_.ascii();
  ++line_;
  return true;
}

namespace {

// The code of a line of blanks, digits and blanks, the form nearly every
// code line has; false for anything else, left to the full parse.
bool quick_code(std::string_view line, int& code) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t first = i;
  // The loop below takes at most nine digits, so v can't overflow. A tenth digit, a sign or a
  // leading tab fails one of the checks and leaves the line to parse_code.
  int v = 0;
  while (i < line.size() && i - first < 9 && line[i] >= '0' && line[i] <= '9') v = v * 10 + (line[i++] - '0');
  if (i == first) return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  if (i != line.size()) return false;
  code = v;
  return true;
}

}  // namespace

bool DxfTextReader::next(DxfGroup& group) {
  // An error is final: later calls stop here and the first message stays.
  if (!error_.empty()) return false;
  std::string_view code_line;
  bool code_ascii = true;
  bool value_ascii = true;
  if (!next_line(code_line, code_ascii)) return false;
  // Kept now because reading the value moves line_ on; errors and group.where give the line of the
  // code.
  std::size_t code_line_number = line_;
  std::string_view value;
  int code = 0;
  // The errors quote nothing of the file but a group code: the bytes may be
  // anyone's, read with rights the user lacks.
  if (!next_line(value, value_ascii)) {
    const std::string_view code_text = trim_blanks(code_line);
    if (code_text.empty()) return false;  // blank lines at the end of the file
    error_ = parse_code(code_text, code)
                 ? fmt::format("line {}: group code '{}' has no value", code_line_number, code)
                 : fmt::format("line {}: the group code is not a number", code_line_number);
    return false;
  }
  // Handed over before the code is parsed, so the prescan also gets the pair that stops the
  // reader, and drain() goes on from the next one with none missed or repeated.
  if (prescan_) prescan_->pair(code_line, code_ascii, value, value_ascii);
  if (!quick_code(code_line, code) && !parse_code(trim_blanks(code_line), code)) {
    error_ = fmt::format("line {}: the group code is not a number", code_line_number);
    return false;
  }
  group.code = code;
  group.type = DxfGroup::Type::Text;
  group.text = value;
  group.where = code_line_number;
  return true;
}

void DxfTextReader::drain() {
  if (!prescan_) return;
  std::string_view code, value;
  // Reads from the splitter directly, because next() refuses after an error. A last code line
  // without a value is dropped.
  while (lines_.next(code)) {
    const bool code_ascii = lines_.ascii();
    if (!lines_.next(value)) break;
    prescan_->pair(code, code_ascii, value, lines_.ascii());
  }
}

std::string DxfTextReader::where(const DxfGroup& group) {
  return fmt::format("line {}", group.where);
}

// ---- byte-order marks and UTF ----------------------------------------------

DxfBom detect_dxf_bom(std::string_view b) {
  // The mark is left in place; utf16_to_utf8 expects the text that follows it.
  if (b.starts_with("\xEF\xBB\xBF")) return DxfBom::Utf8;
  if (b.starts_with("\xFF\xFE")) return DxfBom::Utf16Le;
  if (b.starts_with("\xFE\xFF")) return DxfBom::Utf16Be;
  return DxfBom::None;
}

std::string utf16_to_utf8(std::string_view b, bool big_endian) {
  std::string out;
  out.reserve(b.size() / 2 + 8);
  auto unit = [&](std::size_t i) -> char32_t {
    auto u0 = static_cast<unsigned char>(b[i]);
    auto u1 = static_cast<unsigned char>(b[i + 1]);
    return big_endian ? (u0 << 8 | u1) : (u1 << 8 | u0);
  };
  std::size_t i = 0;
  while (i + 1 < b.size()) {
    char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < b.size()) {
        // Looked at without moving i: if it isn't a low surrogate, the loop reads it again as a
        // unit of its own.
        char32_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          // D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          append_code_point(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      out += replacement;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out += replacement;
    } else {
      append_code_point(out, u);
    }
  }
  if (i < b.size()) out += replacement;
  return out;
}

std::optional<std::string> replace_invalid_utf8(std::string_view s) {
  if (base::first_invalid_utf8(s) == std::string_view::npos) return std::nullopt;
  return base::lossy_utf8(s);
}

std::string decode_dxf_unicode_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    long u = escape_at(s, i);
    if (u < 0) {
      // Bytes outside an escape are copied as they are, so multi-byte UTF-8 comes through
      // unchanged.
      out += s[i++];
      continue;
    }
    i += 7;
    char32_t cp = static_cast<char32_t>(u);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // Without a second escape this is -1, which fails the range test, and i stays where it is.
      long low = escape_at(s, i);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 7;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
      }
    }
    append_code_point(out, cp);
  }
  return out;
}

// ---- code pages ------------------------------------------------------------

std::string dxf_code_page_charset(std::string_view page) {
  page = trim_blanks(page);
  if (page.size() > 5) {
    std::string head;
    for (char c : page.substr(0, 5)) head += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    int number = 0;
    std::string_view digits = page.substr(5);
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The digits must run to the end: "ansi_1251" gives CP1251, but "ANSI_1251x" falls through to
    // CP1252.
    if (head == "ANSI_" && ec == std::errc{} && p == digits.data() + digits.size()) {
      switch (number) {
        case 874: case 932: case 936: case 949: case 950:
        case 1250: case 1251: case 1252: case 1253: case 1254:
        case 1255: case 1256: case 1257: case 1258:
          return fmt::format("CP{}", number);
        default:
          break;
      }
    }
  }
  return "CP1252";
}

struct DxfTextDecoder::Iconv {
  // iconv_open reports failure as -1, so the same value marks a converter that must not be closed.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::string charset;
  ~Iconv() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

// Defined here, where Iconv is complete, because unique_ptr needs the full type to delete it.
DxfTextDecoder::DxfTextDecoder() = default;
DxfTextDecoder::~DxfTextDecoder() = default;

void DxfTextDecoder::set_version(std::string_view acadver) {
  acadver = trim_blanks(acadver);
  int number = 0;
  if (acadver.size() > 2 && acadver.substr(0, 2) == "AC") {
    auto digits = acadver.substr(2);
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc{}) number = 0;
  }
  // AC1021 is R2007. A version that can't be read counts as 0 and leaves the code page in charge,
  // unless fix_utf8 was called.
  version_utf8_ = number >= 1021;
}

void DxfTextDecoder::set_code_page(std::string_view page) { code_page_ = dxf_code_page_charset(page); }

std::string DxfTextDecoder::from_code_page(std::string_view raw) {
  // The converter is kept until the page changes. The charset is recorded even if opening fails,
  // so a missing converter isn't tried again for every string.
  if (!iconv_ || iconv_->charset != code_page_) {
    iconv_ = std::make_unique<Iconv>();
    iconv_->charset = code_page_;
    iconv_->cd = iconv_open("UTF-8", code_page_.c_str());
  }
  std::string out;
  if (iconv_->cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: keep ASCII, replace the rest.
    for (char c : raw) {
      if (static_cast<unsigned char>(c) < 0x80) out += c; else out += replacement;
    }
    return out;
  }
  // Returns the converter to its initial state, since the string before may have ended in
  // mid-sequence.
  iconv(iconv_->cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(raw.data());
  std::size_t in_left = raw.size();
  char buffer[1024];
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    std::size_t r = iconv(iconv_->cd, &in, &in_left, &o, &o_left);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1)) continue;
    // The buffer was full; its bytes are already appended, and the next turn goes on from where
    // `in` stopped.
    if (errno == E2BIG) continue;
    out += replacement;
    if (errno == EILSEQ) {
      // Skips one byte and resumes, so the text after a bad byte is still converted.
      ++in;
      --in_left;
      iconv(iconv_->cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      break;  // EINVAL: an incomplete sequence at the end
    }
  }
  return out;
}

std::string DxfTextDecoder::decode(std::string_view raw) {
  std::string out;
  if (is_ascii(raw)) {
    out.assign(raw);
  } else if (utf8()) {
    auto replaced = replace_invalid_utf8(raw);
    out = replaced ? std::move(*replaced) : std::string(raw);
  } else {
    out = from_code_page(raw);
  }
  // Comes after the conversion: in double-byte pages such as CP932 a backslash byte can be half of
  // a character, and the decoded escapes are UTF-8 already.
  if (out.find("\\U+") != std::string::npos) out = decode_dxf_unicode_escapes(out);
  return out;
}

}  // namespace torvane::io
