// The reader of SheetCAM tool tables, in both of the forms SheetCAM writes:
// its own tool file (sections of key=value lines) and its tool export (a
// header row and one row per tool). Values that cannot be read never fail
// the table: they leave their field empty and add a problem to the tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "core/preset/preset.hpp"

namespace torvane::setup {

enum class SheetCamToolKind : std::uint8_t {
  Plasma,  // "PlasmaTool"
  Marker,  // "MarkerTool"
  Other,   // any other tool type
};

struct SheetCamTool {
  std::string name;  // trimmed; empty when the file gives none
  std::optional<std::uint32_t> tool_number;
  SheetCamToolKind kind = SheetCamToolKind::Plasma;
  std::optional<double> kerf_mm;
  std::optional<double> feed_mm_min;
  std::optional<double> pierce_delay_s;
  std::optional<double> pierce_height_mm;  // only when greater than 0
  std::optional<double> cut_height_mm;     // only when greater than 0
  std::optional<double> plunge_mm_min;     // only when greater than 0
  std::optional<core::Lead> lead_in;       // the tool file only
  std::vector<std::string> problems;       // one per unreadable value, in reading order
};

// Why a text yields no tools.
struct SheetCamFileError {
  struct NotAToolFile {};
  struct MissingColumn {
    std::string name;  // "Name", "Kerf width" or "Feed rate"
  };
  struct NoTools {};
  std::variant<NotAToolFile, MissingColumn, NoTools> value;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

// The text that follows the file's name: "has no tools in it." and so on.
std::string fmt_sheetcam_file_error(const SheetCamFileError& e);

// The tools of either form, in file order; never an empty list. The form is
// told by the first non-empty line, not by the file's extension.
torvane::expected<std::vector<SheetCamTool>, SheetCamFileError> parse_sheetcam_tools_file(std::string_view text);

// One section of a tool file: its keys (unescaped) and values; a later pair
// with the same key has replaced the earlier one.
using ToolSection = std::map<std::string, std::string, std::less<>>;

// The sections of a tool file in file order; pairs before the first section
// line are dropped.
std::vector<ToolSection> read_tool_sections(std::string_view text);

// Every section with a "Type" key, as a tool.
std::vector<SheetCamTool> tools_from_sections(const std::vector<ToolSection>& sections);

// The number under `key`: none without a problem when the key is missing or
// its value empty; none with the not-a-number problem when it does not read.
std::optional<double> read_section_number(const ToolSection& section, std::string_view key,
                                          std::vector<std::string>& problems);

// The records of a tool export: the splitter is lenient, as the exporting
// program is (a double quote anywhere in a field turns quoting on).
std::vector<std::vector<std::string>> split_csv_records(std::string_view text);

// Column positions found in an export's header.
struct ToolColumns {
  std::size_t name = 0;
  std::size_t kerf_width = 0;
  std::size_t feed_rate = 0;
  std::optional<std::size_t> tool_type;
  std::optional<std::size_t> tool_number;
  std::optional<std::size_t> pierce_delay;
  std::optional<std::size_t> pierce_height;
  std::optional<std::size_t> cut_height;
  std::optional<std::size_t> plunge_rate;
};

// Every data row as a tool, in file order.
std::vector<SheetCamTool> tools_from_csv_rows(const std::vector<std::vector<std::string>>& rows,
                                              const ToolColumns& columns);

enum class MeasureKind : std::uint8_t {
  Length,  // millimetres
  Speed,   // millimetres per minute
  Time,    // seconds
};

// A cell with its unit ("1.5 mm", "100 IPM", "500 ms") in millimetres,
// millimetres per minute or seconds; none for an empty cell, none with a
// problem for a number that does not read or a unit that is not read.
std::optional<double> read_cell_measure(std::string_view cell, std::string_view column, MeasureKind kind,
                                        std::vector<std::string>& problems);

}  // namespace torvane::setup
