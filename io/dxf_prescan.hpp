// Two light passes over the raw text of a DXF file: the check for a block
// definition that never ends, and the scan that records the type name, layer
// and paper-space flag of every entity as the file writes them.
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

// True when some block definition is opened and never closed. False for a
// binary DXF. Never fails.
bool check_unterminated_blocks(std::string_view bytes);

// The raw scan; absent for a binary DXF and for text in which a group-code
// line is not a 32-bit decimal integer.
std::optional<RawDxfScan> scan_dxf_group_codes(std::string_view bytes);

}  // namespace torvane::io
