/*
 * Turns the text of a SheetCAM tool table into SheetCamTool values. The first non-empty line picks
 * the path: a '[' leads through sections of escaped key=value pairs, a header naming a known
 * column leads through CSV records, column positions and cells with units. Both paths hand each
 * tool's own problems list down to the readers of measures, which append a message and return
 * nothing, so a bad measure costs one field while the tool stays. The text as a whole is refused
 * when its form isn't recognised, a required column is missing or no tool is left.
 */
#include "setup/sheetcam_tools.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/unicode.hpp"
#include "setup/number_text.hpp"

namespace torvane::setup {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Only a mark at the very start is taken off. parse_sheetcam_tools_file passes its text on with
// the mark still there, so read_tool_sections and split_csv_records each call this themselves;
// otherwise the mark's bytes would stand in front of the first bracket or header name.
std::string_view without_bom(std::string_view text) {
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  return text;
}

// The lines of a text split at line feeds, a carriage return before the line
// feed removed, each trimmed of Unicode white space.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The test is <= so that the piece after the last line feed counts too: a text of one letter and
  // a line feed has size 2 and gives that letter, then an empty line at start 2. An empty text
  // gives one empty line. The lines are views, so the characters behind text must outlive them.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(base::trim_white_space(line));
    start = end + 1;
  }
  return lines;
}

std::string not_a_number(std::string_view name, std::string_view value) {
  return fmt::format("{} \"{}\" isn't a number.", name, value);
}

std::string unit_not_read(std::string_view name, std::string_view cell) {
  return fmt::format("{} \"{}\" is in a unit Torvane doesn't read.", name, cell);
}

// The match is exact, upper and lower case included; an empty text comes out as Other.
SheetCamToolKind kind_from_text(std::string_view text) {
  text = base::trim_white_space(text);
  if (text == "PlasmaTool") return SheetCamToolKind::Plasma;
  if (text == "MarkerTool") return SheetCamToolKind::Marker;
  return SheetCamToolKind::Other;
}

std::optional<std::uint32_t> tool_number_from_text(std::string_view text) {
  return read_unsigned<std::uint32_t>(base::trim_white_space(text));
}

// Zero and negative numbers become empty without a problem message, since they did read as
// numbers. NaN fails the comparison and is dropped too.
std::optional<double> only_positive(std::optional<double> v) {
  if (v && *v > 0) return v;
  return std::nullopt;
}

// Position of the first '=' that no backslash makes ordinary.
std::size_t unescaped_equals(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      // Steps over the escaped character, so in a\=b=1 the '=' at position 2 is passed and
      // position 4 is returned. A backslash at the end moves i past the size, which ends the loop.
      ++i;
    } else if (line[i] == '=') {
      return i;
    }
  }
  return std::string_view::npos;
}

// A backslash makes the next character stand for itself; with `controls`,
// \n, \r and \t are a line feed, a carriage return and a tab. A backslash at
// the very end is dropped.
std::string unescape(std::string_view text, bool controls) {
  std::string out;
  // Each escape shrinks two characters to one, so the result never outgrows the input.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The increment moves onto the escaped character, and the test must come before text[i] is
    // read, because a trailing backslash has nothing after it.
    if (++i == text.size()) break;
    const char c = text[i];
    if (controls && c == 'n') {
      out += '\n';
    } else if (controls && c == 'r') {
      out += '\r';
    } else if (controls && c == 't') {
      out += '\t';
    } else {
      out += c;
    }
  }
  return out;
}

// Trimming comes before the quotes are taken off, so white space inside the quotes survives.
// Quotes go before unescaping, so a quote that an escape produces can't be mistaken for the
// closing one. A missing closing quote is accepted.
std::string section_value(std::string_view raw) {
  std::string_view v = base::trim_white_space(raw);
  if (v.starts_with('"')) {
    if (v.size() == 1) {
      v = {};
    } else {
      v.remove_prefix(1);
      if (v.ends_with('"')) v.remove_suffix(1);
    }
  }
  return unescape(v, true);
}

// The pointer refers into the section and holds only while that entry stays in the map. The map's
// std::less<> lets a string_view be looked up without building a std::string.
const std::string* find_value(const ToolSection& section, std::string_view key) {
  const auto it = section.find(key);
  return it == section.end() ? nullptr : &it->second;
}

// A tool has a lead-in only when all three keys say so: a size above 0, the
// settings switched on, and the arc shape.
std::optional<core::Lead> lead_in_of(const ToolSection& section, std::optional<double> size) {
  const std::string* use = find_value(section, "Use leadin settings");
  const std::string* type = find_value(section, "Lead in type");
  if (!size || *size <= 0 || !use || !type) return std::nullopt;
  // The switches are compared as text, so "1.0" or "true" doesn't count as 1.
  if (base::trim_white_space(*use) != "1" || base::trim_white_space(*type) != "1") return std::nullopt;
  return core::Lead{core::LeadKind::Arc, *size, *size};
}

SheetCamTool tool_from_section(const ToolSection& section) {
  SheetCamTool tool;
  // Dereferenced without a check: the caller must pass a section that has a "Type" key, as
  // tools_from_sections does.
  tool.kind = kind_from_text(*find_value(section, "Type"));
  if (const std::string* name = find_value(section, "Name")) tool.name = std::string(base::trim_white_space(*name));
  if (const std::string* number = find_value(section, "Tool number")) tool.tool_number = tool_number_from_text(*number);
  // The reads below append in the order they run, which sets the order of the messages. Their
  // numbers go into the millimetre, per-minute and second fields unchanged, as this path converts
  // no units.
  auto& problems = tool.problems;
  tool.kerf_mm = read_section_number(section, "Kerf width", problems);
  tool.feed_mm_min = read_section_number(section, "Feed rate", problems);
  tool.pierce_delay_s = read_section_number(section, "Pierce delay", problems);
  tool.pierce_height_mm = only_positive(read_section_number(section, "Pierce height", problems));
  tool.cut_height_mm = only_positive(read_section_number(section, "Cut height", problems));
  tool.plunge_mm_min = only_positive(read_section_number(section, "Plunge rate", problems));
  // The size is read here, before lead_in_of looks at the two switches, so an unreadable "Lead in"
  // is reported even when the lead-in is switched off.
  tool.lead_in = lead_in_of(section, read_section_number(section, "Lead in", problems));
  return tool;
}

// A record such as ",," has three empty fields and is dropped like an empty line. The list is
// taken by value so that the kept records can be moved out of it.
std::vector<std::vector<std::string>> without_blank_records(std::vector<std::vector<std::string>> records) {
  std::vector<std::vector<std::string>> kept;
  for (auto& r : records) {
    bool blank = true;
    for (const auto& f : r)
      if (!base::trim_white_space(f).empty()) blank = false;
    if (!blank) kept.push_back(std::move(r));
  }
  return kept;
}

std::optional<std::size_t> find_column(const std::vector<std::string>& header, std::string_view name) {
  // The first match wins when a name occurs twice in the header.
  for (std::size_t i = 0; i < header.size(); ++i)
    if (base::equal_ignoring_ascii_case(base::trim_white_space(header[i]), name)) return i;
  return std::nullopt;
}

torvane::expected<ToolColumns, SheetCamFileError> columns_from_header(const std::vector<std::string>& header) {
  ToolColumns c;
  // Pointers into c, paired by index with required_names; the two arrays and the loop's bound must
  // change together. The order also decides which column is reported when several are missing:
  // Name first, then Kerf width, then Feed rate.
  std::size_t* required[] = {&c.name, &c.kerf_width, &c.feed_rate};
  const std::string_view required_names[] = {"Name", "Kerf width", "Feed rate"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto found = find_column(header, required_names[i]);
    if (!found) {
      return torvane::unexpected(
          SheetCamFileError{SheetCamFileError::MissingColumn{std::string(required_names[i])}});
    }
    *required[i] = *found;
  }
  // An absent column below is no error; its position stays empty and the rows are read without it.
  c.tool_type = find_column(header, "ToolType");
  c.tool_number = find_column(header, "Tool number");
  c.pierce_delay = find_column(header, "Pierce delay");
  c.pierce_height = find_column(header, "Pierce height");
  c.cut_height = find_column(header, "Cut height");
  c.plunge_rate = find_column(header, "Plunge rate");
  return c;
}

std::string_view cell_at(const std::vector<std::string>& row, std::size_t column) {
  // Rows may be shorter than the header: a cell past the row's end reads as empty instead of being
  // indexed. The view points into row.
  return column < row.size() ? base::trim_white_space(row[column]) : std::string_view{};
}

std::optional<double> optional_measure(const std::vector<std::string>& row, std::optional<std::size_t> column,
                                       std::string_view name, MeasureKind kind, std::vector<std::string>& problems) {
  if (!column) return std::nullopt;
  return read_cell_measure(cell_at(row, *column), name, kind, problems);
}

// Exponents aren't part of a number here: "1.5e3" splits into 1.5 and the unit "e3", which is then
// refused.
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Expects a lower-case, trimmed unit. Units count only for their own kind, so "mm" in a Speed cell
// gives nothing, and neither does an empty unit: a bare "1.5" has no factor.
std::optional<double> unit_factor(std::string_view unit, MeasureKind kind) {
  switch (kind) {
    case MeasureKind::Length:
      if (unit == "\"" || unit == "in") return 25.4;
      if (unit == "mm") return 1.0;
      break;
    case MeasureKind::Speed:
      if (unit == "ipm" || unit == "in/min") return 25.4;
      if (unit == "mm/min") return 1.0;
      break;
    case MeasureKind::Time:
      if (unit == "s") return 1.0;
      if (unit == "ms") return 0.001;
      break;
  }
  return std::nullopt;
}

torvane::expected<std::vector<SheetCamTool>, SheetCamFileError> read_tool_export(std::string_view text) {
  // Blank records must go first, because the first record left is taken as the header.
  auto records = without_blank_records(split_csv_records(text));
  if (records.empty()) return torvane::unexpected(SheetCamFileError{SheetCamFileError::NoTools{}});
  const auto columns = columns_from_header(records.front());
  if (!columns) return torvane::unexpected(columns.error());
  // The header has to leave the list, or it would be read as a tool.
  records.erase(records.begin());
  auto tools = tools_from_csv_rows(records, *columns);
  if (tools.empty()) return torvane::unexpected(SheetCamFileError{SheetCamFileError::NoTools{}});
  return tools;
}

}  // namespace

std::string fmt_sheetcam_file_error(const SheetCamFileError& e) {
  if (e.is<SheetCamFileError::NotAToolFile>())
    return "isn't a SheetCAM tool file. Pick a .tools file or a tool export .csv from SheetCAM.";
  if (const auto* m = e.get<SheetCamFileError::MissingColumn>())
    return fmt::format("has no {} column, so it isn't a SheetCAM tool export.", m->name);
  // Only NoTools is left once the other two kinds have been tested.
  return "has no tools in it.";
}

std::vector<ToolSection> read_tool_sections(std::string_view text) {
  std::vector<ToolSection> sections;
  for (std::string_view line : trimmed_lines(without_bom(text))) {
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // The text between the brackets isn't kept; a section is known by its keys alone.
      sections.emplace_back();
      continue;
    }
    const std::size_t eq = unescaped_equals(line);
    if (eq == std::string_view::npos || sections.empty()) continue;
    // The '=' was looked for in the raw line and unescaping comes after the cut, so a\=b=1 gives
    // the key "a=b" with the value "1". In keys, \n is a plain n.
    std::string key = unescape(base::trim_white_space(line.substr(0, eq)), false);
    sections.back().insert_or_assign(std::move(key), section_value(line.substr(eq + 1)));
  }
  return sections;
}

std::vector<SheetCamTool> tools_from_sections(const std::vector<ToolSection>& sections) {
  std::vector<SheetCamTool> tools;
  for (const auto& s : sections)
    if (find_value(s, "Type")) tools.push_back(tool_from_section(s));
  return tools;
}

std::optional<double> read_section_number(const ToolSection& section, std::string_view key,
                                          std::vector<std::string>& problems) {
  const std::string* raw = find_value(section, key);
  if (!raw) return std::nullopt;
  const std::string_view value = base::trim_white_space(*raw);
  if (value.empty()) return std::nullopt;
  auto n = read_decimal(value);
  if (!n) problems.push_back(not_a_number(key, value));
  return n;
}

// A small state machine: inside quotes, commas and line ends are ordinary characters, and a
// doubled quote is one quote. "1/8"" tip",6 gives the fields 1/8" tip and 6. A quote that never
// closes runs to the end of the text.
std::vector<std::vector<std::string>> split_csv_records(std::string_view text) {
  text = without_bom(text);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
        continue;
      }
      // Must precede the look at text[i + 1], which would otherwise lie past the end.
      if (i + 1 == text.size()) break;  // a closing quote that ends the text
      if (text[i + 1] == '"') {
        field += '"';
        ++i;
        continue;
      }
      quoted = false;
      continue;  // the next character is handled outside quotes
    }
    switch (c) {
      case '\n':
        record.push_back(std::move(field));
        // A moved-from string or vector has an unspecified content, so it is cleared before it is
        // filled again.
        field.clear();
        records.push_back(std::move(record));
        record.clear();
        break;
      // Dropped outside quotes, so both kinds of line end give the same records.
      case '\r':
        break;
      case '"':
        quoted = true;
        break;
      case ',':
        record.push_back(std::move(field));
        field.clear();
        break;
      default:
        field += c;
    }
  }
  // Keeps a last line that has no line feed. After a final line feed both are empty, and no extra
  // record is added.
  if (!field.empty() || !record.empty()) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<SheetCamTool> tools_from_csv_rows(const std::vector<std::vector<std::string>>& rows,
                                              const ToolColumns& columns) {
  std::vector<SheetCamTool> tools;
  tools.reserve(rows.size());
  for (const auto& row : rows) {
    SheetCamTool tool;
    tool.name = std::string(cell_at(row, columns.name));
    if (columns.tool_number) tool.tool_number = tool_number_from_text(cell_at(row, *columns.tool_number));
    // An export without the type column counts every row as Plasma, whereas a blank cell in a
    // column that exists gives Other.
    tool.kind = columns.tool_type ? kind_from_text(cell_at(row, *columns.tool_type)) : SheetCamToolKind::Plasma;
    auto& p = tool.problems;
    tool.kerf_mm = read_cell_measure(cell_at(row, columns.kerf_width), "Kerf width", MeasureKind::Length, p);
    tool.feed_mm_min = read_cell_measure(cell_at(row, columns.feed_rate), "Feed rate", MeasureKind::Speed, p);
    tool.pierce_delay_s = optional_measure(row, columns.pierce_delay, "Pierce delay", MeasureKind::Time, p);
    tool.pierce_height_mm =
        only_positive(optional_measure(row, columns.pierce_height, "Pierce height", MeasureKind::Length, p));
    tool.cut_height_mm = only_positive(optional_measure(row, columns.cut_height, "Cut height", MeasureKind::Length, p));
    tool.plunge_mm_min =
        only_positive(optional_measure(row, columns.plunge_rate, "Plunge rate", MeasureKind::Speed, p));
    tools.push_back(std::move(tool));
  }
  return tools;
}

std::optional<double> read_cell_measure(std::string_view cell, std::string_view column, MeasureKind kind,
                                        std::vector<std::string>& problems) {
  cell = base::trim_white_space(cell);
  if (cell.empty()) return std::nullopt;
  // The longest run of number characters is the number and the rest is the unit: "100 IPM" gives n
  // = 3, then 100 and "ipm", and 100 * 25.4 = 2540 mm/min.
  std::size_t n = 0;
  while (n < cell.size() && is_number_char(cell[n])) ++n;
  const auto number = read_decimal(cell.substr(0, n));
  if (!number) {
    problems.push_back(not_a_number(column, cell));
    return std::nullopt;
  }
  const std::string unit = base::ascii_lower(base::trim_white_space(cell.substr(n)));
  const auto factor = unit_factor(unit, kind);
  // The factor is tested first, since it is dereferenced next. The finite test catches a long
  // number that reads but overflows when multiplied; it gets the unit message as well.
  if (!factor || !std::isfinite(*number * *factor)) {
    problems.push_back(unit_not_read(column, cell));
    return std::nullopt;
  }
  return *number * *factor;
}

torvane::expected<std::vector<SheetCamTool>, SheetCamFileError> parse_sheetcam_tools_file(std::string_view text) {
  // Stays empty when the text has nothing but white space, which fails both tests below and ends
  // as NotAToolFile. It views the caller's text, so it outlives the list of lines.
  std::string_view first;
  for (std::string_view line : trimmed_lines(without_bom(text))) {
    if (!line.empty()) {
      first = line;
      break;
    }
  }
  if (first.starts_with('[')) {
    auto tools = tools_from_sections(read_tool_sections(text));
    if (tools.empty()) return torvane::unexpected(SheetCamFileError{SheetCamFileError::NoTools{}});
    return tools;
  }
  // Either name is enough, so a header that has ToolType but lacks Kerf width still goes to the
  // export reader and gets the more exact missing-column error.
  if (first.find("Kerf width") != std::string_view::npos || first.find("ToolType") != std::string_view::npos)
    return read_tool_export(text);
  return torvane::unexpected(SheetCamFileError{SheetCamFileError::NotAToolFile{}});
}

}  // namespace torvane::setup
