/*
 * Turns a checked drawing into the text of a complete AC1015 DXF file. write_dxf tests the whole
 * drawing first and returns an error before any text is made; then the section writers append to
 * one Out buffer in file order: header, classes, tables, blocks, entities, objects. Handles come
 * from arithmetic, not from a counter: the fixed records take the enum values, the layers follow
 * and the entities come last. This lets the header state the next free handle before the rest is
 * written, and lets records point at others that appear later in the file.
 */
#include "io/dxf_write.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <set>
#include <string_view>

#include <fmt/format.h>

namespace torvane::io {
namespace {

// Handles of the fixed records; the caller's layers and the entities follow.
enum : std::uint32_t {
  // Counting starts at 1 because handle 0 is written where a record has no owner, as for the
  // tables and the root dictionary.
  h_vport_table = 0x1,
  h_ltype_table,
  h_layer_table,
  h_style_table,
  h_view_table,
  h_ucs_table,
  h_appid_table,
  h_dimstyle_table,
  h_block_record_table,
  h_vport_active,
  h_ltype_byblock,
  h_ltype_bylayer,
  h_ltype_continuous,
  h_layer_0,
  h_style_standard,
  h_appid_acad,
  h_dimstyle_standard,
  h_br_model,
  h_br_paper,
  h_block_model,
  h_endblk_model,
  h_block_paper,
  h_endblk_paper,
  h_root_dict,
  h_group_dict,
  h_layout_dict,
  h_layout_model,
  h_layout_paper,
  // Must stay last, as it is one past the fixed handles: 29 here, written as 1D. A fixed record
  // added above it moves the layers and entities up by itself; one added below would share its
  // handle with a layer.
  h_first_free,
};

// Gathers the file as pairs of lines, a group code and then its value. take() moves the text out,
// so it has to be the last call.
class Out {
 public:
  // The code is right-aligned to three columns, so 0 gives two spaces and "0" while 100 fills the
  // width. The value goes in unescaped: a line break in it would shift every pair that follows,
  // which is why layer names are checked for control characters first.
  void tag(int code, std::string_view value) { text_ += fmt::format("{:>3}\n{}\n", code, value); }
  // to_chars without a precision gives the shortest text that reads back as the same double,
  // whatever the locale. So 297 becomes "297.0", while 2.5 and 1e+30 stay as they are. That form
  // is at most 24 characters for a double, so the buffer holds it and the error code isn't looked
  // at.
  void num(int code, double value) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    // A whole number still reads as a real value with a point.
    if (s.find_first_of(".eEn") == std::string_view::npos)
      tag(code, fmt::format("{}.0", s));
    else
      tag(code, s);
  }
  void integer(int code, long long value) { tag(code, fmt::format("{}", value)); }
  // Handles are upper-case hexadecimal without a prefix: 29 is written as 1D.
  void handle(int code, std::uint32_t h) { tag(code, fmt::format("{:X}", h)); }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// The limit of 255 counts bytes, so a UTF-8 letter of two bytes counts twice. Spaces are fine
// inside a name but not at either end.
bool allowed_layer_name(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  // Read as unsigned so that bytes from 0x80 up pass; as a signed char they would be negative and
  // fail the test against 0x20.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
    if (std::string_view("<>/\\\":;?*|=`").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return name.front() != ' ' && name.back() != ' ';
}

// Folds ASCII letters only, for comparing names: "cut" and "CUT" become equal, but accented
// letters keep their case. The file still gets the name as the caller spelled it.
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// The caller writes the records and the closing ENDTAB. `count` must equal the number of records
// it then writes, so adding a fixed record means changing the number passed here too.
void table_start(Out& o, std::string_view name, std::uint32_t h, int count) {
  o.tag(0, "TABLE");
  o.tag(2, name);
  o.handle(5, h);
  o.handle(330, 0);
  o.tag(100, "AcDbSymbolTable");
  o.integer(70, count);
}

// `handle_code` is there for DIMSTYLE, whose records carry their handle under 105 instead of 5.
// The owner is the handle of the table the record stands in.
void record_start(Out& o, std::string_view type, std::uint32_t h, std::uint32_t owner,
                  std::string_view subclass, int handle_code = 5) {
  o.tag(0, type);
  o.handle(handle_code, h);
  o.handle(330, owner);
  o.tag(100, "AcDbSymbolTableRecord");
  o.tag(100, subclass);
}

// `handseed` must be above every handle used in the file, since a program that edits the drawing
// takes new handles from there. The empty CLASSES section is written here as well.
void write_header(Out& o, const DxfWriteDrawing& d, std::uint32_t handseed) {
  o.tag(0, "SECTION");
  o.tag(2, "HEADER");
  o.tag(9, "$ACADVER");
  o.tag(1, d.version);
  o.tag(9, "$DWGCODEPAGE");
  o.tag(3, "ANSI_1252");
  o.tag(9, "$INSBASE");
  o.num(10, 0);
  o.num(20, 0);
  o.num(30, 0);
  o.tag(9, "$HANDSEED");
  o.handle(5, handseed);
  o.tag(9, "$INSUNITS");
  o.integer(70, d.insunits);
  o.tag(9, "$MEASUREMENT");
  // Only inches (1) give the English setting 0; every other unit code gives metric.
  o.integer(70, d.insunits == 1 ? 0 : 1);
  o.tag(0, "ENDSEC");
  o.tag(0, "SECTION");
  o.tag(2, "CLASSES");
  o.tag(0, "ENDSEC");
}

// Zero dash elements (73) and a pattern length of zero (40) make this an unbroken line, so a
// dashed type would need more than a new name.
void write_ltype(Out& o, std::uint32_t h, std::string_view name, std::string_view description) {
  record_start(o, "LTYPE", h, h_ltype_table, "AcDbLinetypeTableRecord");
  o.tag(2, name);
  o.integer(70, 0);
  o.tag(3, description);
  o.integer(72, 65);
  o.integer(73, 0);
  o.num(40, 0);
}

void write_layer(Out& o, std::uint32_t h, std::string_view name, int colour) {
  record_start(o, "LAYER", h, h_layer_table, "AcDbLayerTableRecord");
  o.tag(2, name);
  o.integer(70, 0);
  o.integer(62, colour);
  // Refers to the line type by name, so it must match the record that write_tables puts in the
  // LTYPE table.
  o.tag(6, "Continuous");
  o.integer(370, -3);
}

void write_tables(Out& o, const DxfWriteDrawing& d) {
  o.tag(0, "SECTION");
  o.tag(2, "TABLES");

  table_start(o, "VPORT", h_vport_table, 1);
  record_start(o, "VPORT", h_vport_active, h_vport_table, "AcDbViewportTableRecord");
  o.tag(2, "*Active");
  o.integer(70, 0);
  o.num(10, 0);
  o.num(20, 0);
  o.num(11, 1);
  o.num(21, 1);
  o.num(12, 0);
  o.num(22, 0);
  o.num(13, 0);
  o.num(23, 0);
  o.num(14, 10);
  o.num(24, 10);
  o.num(15, 10);
  o.num(25, 10);
  o.num(16, 0);
  o.num(26, 0);
  o.num(36, 1);
  o.num(17, 0);
  o.num(27, 0);
  o.num(37, 0);
  o.num(40, 1000);
  o.num(41, 2);
  o.num(42, 50);
  o.num(43, 0);
  o.num(44, 0);
  o.num(50, 0);
  o.num(51, 0);
  o.integer(71, 0);
  o.integer(72, 1000);
  o.integer(73, 1);
  o.integer(74, 3);
  o.integer(75, 0);
  o.integer(76, 0);
  o.integer(77, 0);
  o.integer(78, 0);
  o.tag(0, "ENDTAB");

  table_start(o, "LTYPE", h_ltype_table, 3);
  write_ltype(o, h_ltype_byblock, "ByBlock", "");
  write_ltype(o, h_ltype_bylayer, "ByLayer", "");
  write_ltype(o, h_ltype_continuous, "Continuous", "Solid line");
  o.tag(0, "ENDTAB");

  // One more than the caller's layers, for layer "0", which is written first and isn't in the
  // list: three layers give 4.
  table_start(o, "LAYER", h_layer_table, static_cast<int>(d.layers.size()) + 1);
  write_layer(o, h_layer_0, "0", 7);
  // Layer i takes handle h_first_free + i. write_dxf starts the entities right after this range,
  // so both places must count the layers alike.
  for (std::size_t i = 0; i < d.layers.size(); ++i)
    write_layer(o, h_first_free + static_cast<std::uint32_t>(i), d.layers[i].name,
                d.layers[i].colour);
  o.tag(0, "ENDTAB");

  table_start(o, "STYLE", h_style_table, 1);
  record_start(o, "STYLE", h_style_standard, h_style_table, "AcDbTextStyleTableRecord");
  o.tag(2, "Standard");
  o.integer(70, 0);
  o.num(40, 0);
  o.num(41, 1);
  o.num(50, 0);
  o.integer(71, 0);
  o.num(42, 2.5);
  o.tag(3, "txt");
  o.tag(4, "");
  o.tag(0, "ENDTAB");

  table_start(o, "VIEW", h_view_table, 0);
  o.tag(0, "ENDTAB");
  table_start(o, "UCS", h_ucs_table, 0);
  o.tag(0, "ENDTAB");

  table_start(o, "APPID", h_appid_table, 1);
  record_start(o, "APPID", h_appid_acad, h_appid_table, "AcDbRegAppTableRecord");
  o.tag(2, "ACAD");
  o.integer(70, 0);
  o.tag(0, "ENDTAB");

  table_start(o, "DIMSTYLE", h_dimstyle_table, 1);
  // This table has a second subclass marker of its own, which goes after the common table header
  // and before the first record.
  o.tag(100, "AcDbDimStyleTable");
  record_start(o, "DIMSTYLE", h_dimstyle_standard, h_dimstyle_table, "AcDbDimStyleTableRecord",
               105);
  o.tag(2, "Standard");
  o.integer(70, 0);
  o.tag(0, "ENDTAB");

  table_start(o, "BLOCK_RECORD", h_block_record_table, 2);
  record_start(o, "BLOCK_RECORD", h_br_model, h_block_record_table, "AcDbBlockTableRecord");
  o.tag(2, "*Model_Space");
  // The block record points at its layout here, and write_layout ends with a pointer back to the
  // block record. The two links have to name the same pair.
  o.handle(340, h_layout_model);
  record_start(o, "BLOCK_RECORD", h_br_paper, h_block_record_table, "AcDbBlockTableRecord");
  o.tag(2, "*Paper_Space");
  o.handle(340, h_layout_paper);
  o.tag(0, "ENDTAB");

  o.tag(0, "ENDSEC");
}

// Writes an empty definition: BLOCK and ENDBLK with nothing between, both owned by the block
// record. The polylines of model space go in the ENTITIES section instead. Code 67 marks paper
// space and has to be on both halves.
void write_block(Out& o, std::uint32_t h, std::uint32_t end_h, std::uint32_t owner,
                 std::string_view name, bool paper) {
  o.tag(0, "BLOCK");
  o.handle(5, h);
  o.handle(330, owner);
  o.tag(100, "AcDbEntity");
  if (paper) o.integer(67, 1);
  o.tag(8, "0");
  o.tag(100, "AcDbBlockBegin");
  o.tag(2, name);
  o.integer(70, 0);
  o.num(10, 0);
  o.num(20, 0);
  o.num(30, 0);
  o.tag(3, name);
  o.tag(1, "");
  o.tag(0, "ENDBLK");
  o.handle(5, end_h);
  o.handle(330, owner);
  o.tag(100, "AcDbEntity");
  if (paper) o.integer(67, 1);
  o.tag(8, "0");
  o.tag(100, "AcDbBlockEnd");
}

void write_lwpolyline(Out& o, std::uint32_t h, const DxfWriteLwPolyline& e) {
  o.tag(0, "LWPOLYLINE");
  o.handle(5, h);
  // Every polyline belongs to model space; nothing is drawn in paper space.
  o.handle(330, h_br_model);
  o.tag(100, "AcDbEntity");
  o.tag(8, e.layer);
  o.tag(100, "AcDbPolyline");
  // A reader takes this as the number of vertices to expect, so it must match the loop below.
  o.integer(90, static_cast<long long>(e.vertices.size()));
  // A closed polyline joins its last vertex to the first by this flag, without repeating the first
  // point.
  o.integer(70, e.closed ? 1 : 0);
  for (const DxfWriteVertex& v : e.vertices) {
    o.num(10, v.x);
    o.num(20, v.y);
    o.num(40, v.start_width);
    o.num(41, v.end_width);
    // The bulge describes the segment from this vertex to the next one; on the last vertex it
    // applies to the closing segment.
    o.num(42, v.bulge);
  }
  o.num(210, 0);
  o.num(220, 0);
  o.num(230, 1);
}

// The caller appends the entries as pairs of 3 (name) and 350 (handle). Owner 0 means the root
// dictionary, which has no owner to list as a reactor.
void dictionary_start(Out& o, std::uint32_t h, std::uint32_t owner) {
  o.tag(0, "DICTIONARY");
  o.handle(5, h);
  if (owner != 0) {
    o.tag(102, "{ACAD_REACTORS");
    o.handle(330, owner);
    o.tag(102, "}");
  }
  o.handle(330, owner);
  o.tag(100, "AcDbDictionary");
  o.integer(281, 1);
}

void write_layout(Out& o, std::uint32_t h, std::string_view name, int order,
                  std::uint32_t block_record, bool model) {
  o.tag(0, "LAYOUT");
  o.handle(5, h);
  o.tag(102, "{ACAD_REACTORS");
  o.handle(330, h_layout_dict);
  o.tag(102, "}");
  o.handle(330, h_layout_dict);
  o.tag(100, "AcDbPlotSettings");
  o.tag(1, "");
  o.tag(2, "none_device");
  o.tag(4, "");
  o.tag(6, "");
  for (int code : {40, 41, 42, 43}) o.num(code, 0);
  o.num(44, model ? 0 : 297);
  o.num(45, model ? 0 : 210);
  for (int code : {46, 47, 48, 49}) o.num(code, 0);
  o.num(140, 0);
  o.num(141, 0);
  o.num(142, 1);
  o.num(143, 1);
  // The two values differ by one bit, 1024, which is set for the model layout only.
  o.integer(70, model ? 1712 : 688);
  o.integer(72, 1);
  o.integer(73, 0);
  o.integer(74, 5);
  o.tag(7, "");
  o.integer(75, 16);
  o.num(147, 1);
  o.num(148, 0);
  o.num(149, 0);
  // From this marker on the codes are read afresh: 1 and 70 were used above for the plot settings
  // and now carry the layout's name and flags.
  o.tag(100, "AcDbLayout");
  o.tag(1, name);
  o.integer(70, 1);
  o.integer(71, order);
  o.num(10, 0);
  o.num(20, 0);
  o.num(11, model ? 12 : 297);
  o.num(21, model ? 9 : 210);
  o.num(12, 0);
  o.num(22, 0);
  o.num(32, 0);
  o.num(14, 0);
  o.num(24, 0);
  o.num(34, 0);
  o.num(15, 0);
  o.num(25, 0);
  o.num(35, 0);
  o.num(146, 0);
  o.num(13, 0);
  o.num(23, 0);
  o.num(33, 0);
  o.num(16, 1);
  o.num(26, 0);
  o.num(36, 0);
  o.num(17, 0);
  o.num(27, 1);
  o.num(37, 0);
  o.integer(76, 0);
  o.handle(330, block_record);
}

void write_objects(Out& o) {
  o.tag(0, "SECTION");
  o.tag(2, "OBJECTS");
  // The root dictionary has to be the first object, because readers find the others through it.
  dictionary_start(o, h_root_dict, 0);
  o.tag(3, "ACAD_GROUP");
  o.handle(350, h_group_dict);
  o.tag(3, "ACAD_LAYOUT");
  o.handle(350, h_layout_dict);
  // Stays empty: the next dictionary starts at once, so no entries follow.
  dictionary_start(o, h_group_dict, h_root_dict);
  dictionary_start(o, h_layout_dict, h_root_dict);
  // The entry names and handles must agree with the two write_layout calls below.
  o.tag(3, "Layout1");
  o.handle(350, h_layout_paper);
  o.tag(3, "Model");
  o.handle(350, h_layout_model);
  write_layout(o, h_layout_model, "Model", 0, h_br_model, true);
  write_layout(o, h_layout_paper, "Layout1", 1, h_br_paper, false);
  o.tag(0, "ENDSEC");
}

}  // namespace

torvane::expected<std::string, std::string> write_dxf(const DxfWriteDrawing& d) {
  if (d.version != "AC1015")
    return torvane::unexpected(fmt::format("version {} is not written, only AC1015", d.version));
  // Layer "0" is always written, so it counts as taken from the start. An entity may use it
  // without the caller listing it, and a caller who does list it gets the "given twice" error.
  std::set<std::string> names{"0"};
  for (const DxfWriteLayer& l : d.layers) {
    if (!allowed_layer_name(l.name))
      return torvane::unexpected(fmt::format("the layer name \"{}\" is not allowed in DXF", l.name));
    if (!names.insert(upper(l.name)).second)
      return torvane::unexpected(fmt::format("the layer \"{}\" is given twice", l.name));
    // In DXF, 0 and 256 stand for by-block and by-layer and a negative number turns a layer off,
    // so none of them is a plain colour.
    if (l.colour < 1 || l.colour > 255)
      return torvane::unexpected(
          fmt::format("the colour {} of layer \"{}\" is not 1 to 255", l.colour, l.name));
  }
  for (const DxfWriteLwPolyline& e : d.entities) {
    // The match ignores case, so an entity on "cut" is accepted when the layer is "CUT".
    if (names.count(upper(e.layer)) == 0)
      return torvane::unexpected(fmt::format("no layer \"{}\" for an LWPOLYLINE", e.layer));
    for (const DxfWriteVertex& v : e.vertices)
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.bulge) ||
          !std::isfinite(v.start_width) || !std::isfinite(v.end_width))
        return torvane::unexpected(std::string("an LWPOLYLINE vertex is not a finite number"));
  }

  // With 3 layers and 10 entities the layers take 29 to 31, the entities 32 to 41, and the seed is
  // 42, written as 2A.
  const auto first_entity = h_first_free + static_cast<std::uint32_t>(d.layers.size());
  const auto handseed = first_entity + static_cast<std::uint32_t>(d.entities.size());

  Out o;
  write_header(o, d, handseed);
  write_tables(o, d);
  o.tag(0, "SECTION");
  o.tag(2, "BLOCKS");
  write_block(o, h_block_model, h_endblk_model, h_br_model, "*Model_Space", false);
  write_block(o, h_block_paper, h_endblk_paper, h_br_paper, "*Paper_Space", true);
  o.tag(0, "ENDSEC");
  o.tag(0, "SECTION");
  o.tag(2, "ENTITIES");
  for (std::size_t i = 0; i < d.entities.size(); ++i)
    write_lwpolyline(o, first_entity + static_cast<std::uint32_t>(i), d.entities[i]);
  o.tag(0, "ENDSEC");
  write_objects(o);
  o.tag(0, "EOF");
  return o.take();
}

}  // namespace torvane::io
