// Two light passes over the raw text of a DXF file, made in the loader's
// one reading of it: the check for a block definition that never ends, and
// the scan that records the type name, layer and paper-space flag of every
// entity as the file writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace torvane::io {

// One entity seen by the raw scan.
struct RawEntity {
  std::string type_name;     // value of the group-0 pair that opened it, trimmed
  std::string layer = "0";   // value of its last group-8 pair, trimmed
  bool paper_space = false;  // its last group-67 pair is "1"
};

struct RawDxfScan {
  std::vector<RawEntity> entities;  // ENTITIES section, in file order
  // Block name (exact) -> records between BLOCK and ENDBLK, in file order;
  // two definitions of one name share a list.
  std::unordered_map<std::string, std::vector<RawEntity>> blocks;
};

// Both raw passes at once, fed the pairs of raw lines in order by whatever
// splits the text: the loader's tokenizer as it reads, or the functions
// below. Each line is taken as UTF-8 with invalid sequences replaced and
// trimmed of Unicode white space, as the passes define it.
class DxfPrescan {
 public:
  // `*_ascii`: the line holds only ASCII bytes (so needs no repair).
  void pair(std::string_view code_line, bool code_ascii, std::string_view value_line, bool value_ascii);
  // The answers once the text has run out.
  bool unterminated_block() const { return unterminated_ || in_block_; }
  std::optional<RawDxfScan> take_scan();

 private:
  // The code-0 values the passes act on.
  enum class Word : unsigned char { Other, Eof, Section, Endsec, Block, Endblk };
  static Word word_of(std::string_view value);
  void check_blocks(int code, Word word, std::string_view value);
  void scan(int code, Word word, std::string_view value);
  void file_current();

  // The block check.
  bool unterminated_ = false;
  bool block_saw_section_ = false;
  bool in_blocks_section_ = false;
  bool in_block_ = false;

  // The scan.
  enum class ScanState { Reading, Done, Absent };
  enum class Section { Other, Entities, Blocks };
  ScanState state_ = ScanState::Reading;
  Section section_ = Section::Other;
  bool saw_section_ = false;
  std::optional<std::string> block_name_;
  bool awaiting_name_ = false;
  std::optional<RawEntity> current_;
  std::vector<RawEntity>* block_list_ = nullptr;  // the list of block_name_, found once per block
  RawDxfScan result_;

  std::string code_buffer_, value_buffer_;  // lines with bytes beyond ASCII, made valid
};

// Feeds every pair of the text to the prescan; false (feeding nothing) for
// a binary DXF.
bool prescan_dxf_text(std::string_view bytes, DxfPrescan& prescan);

// True when some block definition is opened and never closed. False for a
// binary DXF. Never fails.
bool check_unterminated_blocks(std::string_view bytes);

// The raw scan; absent for a binary DXF and for text in which a group-code
// line is not a 32-bit decimal integer.
std::optional<RawDxfScan> scan_dxf_group_codes(std::string_view bytes);

}  // namespace torvane::io
