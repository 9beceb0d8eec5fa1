// The DXF reader against ezdxf's reading of the same files, the code pages
// and byte-order marks, its error messages and hostile input.
#include "io/dxf_load.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "io/dxf_binary.hpp"

namespace torvane::io {
namespace {

using nlohmann::json;

// Binary mode keeps line ends and zero bytes as they are. A path that cannot be opened gives an
// empty string, which load_dxf then refuses as an empty file.
std::string read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string fixture(const std::string& name) { return std::string(TORVANE_TEST_DATA) + "/dxf/" + name; }

void expect_near(double a, const json& b, const std::string& what) {
  double e = b.get<double>();
  // The tolerance is relative above 1 and absolute below: 1e-9 for a value of 1000, 1e-12 for 0.5.
  // A NaN fails the check, because comparing it gives false.
  EXPECT_LE(std::abs(a - e), 1e-12 * std::max(1.0, std::abs(e))) << what << ": " << a << " vs " << e;
}

// Reads the first two numbers of b, so a point written with a z value can be passed as well.
void expect_xy(double x, double y, const json& b, const std::string& what) {
  expect_near(x, b[0], what + ".x");
  expect_near(y, b[1], what + ".y");
}

void expect_vec(const DxfVec3& v, const json& b, const std::string& what) {
  expect_near(v.x, b[0], what + ".x");
  expect_near(v.y, b[1], what + ".y");
  expect_near(v.z, b[2], what + ".z");
}

// Compares one loaded entity with its JSON record. The type name is checked first; after that the
// kind the entity really holds decides which fields of "data" are read. Kinds without a branch
// below are compared by type name, layer, space and visibility alone.
void expect_entity(const DxfEntity& e, const json& j, const std::string& where) {
  SCOPED_TRACE(where);
  std::string kind = j["kind"];
  if (kind == "Other") {
    // A failed ASSERT leaves only this function; the caller goes on with the next entity.
    ASSERT_TRUE(std::holds_alternative<DxfOther>(e.kind)) << dxf_type_name(e);
  }
  EXPECT_EQ(dxf_type_name(e), j["type_name"].get<std::string>());
  EXPECT_EQ(e.layer, j["layer"].get<std::string>());
  EXPECT_EQ(e.paper_space, j["paper_space"].get<bool>());
  // The JSON stores the opposite flag.
  EXPECT_EQ(e.visible, !j["invisible"].get<bool>());
  const json& d = j["data"];
  if (auto* k = std::get_if<DxfLine>(&e.kind)) {
    expect_xy(k->x1, k->y1, d["start"], "start");
    expect_xy(k->x2, k->y2, d["end"], "end");
  } else if (auto* k = std::get_if<DxfArc>(&e.kind)) {
    expect_xy(k->cx, k->cy, d["center"], "center");
    expect_near(k->radius, d["radius"], "radius");
    expect_near(k->start_angle, d["start_angle"], "start_angle");
    expect_near(k->end_angle, d["end_angle"], "end_angle");
    expect_vec(k->extrusion, d["extrusion"], "extrusion");
  } else if (auto* k = std::get_if<DxfCircle>(&e.kind)) {
    expect_xy(k->cx, k->cy, d["center"], "center");
    expect_near(k->radius, d["radius"], "radius");
    expect_vec(k->extrusion, d["extrusion"], "extrusion");
  } else if (auto* k = std::get_if<DxfEllipse>(&e.kind)) {
    expect_xy(k->cx, k->cy, d["center"], "center");
    expect_xy(k->major_x, k->major_y, d["major_axis"], "major_axis");
    expect_near(k->ratio, d["ratio"], "ratio");
    expect_near(k->start_param, d["start_param"], "start_param");
    expect_near(k->end_param, d["end_param"], "end_param");
    expect_vec(k->extrusion, d["extrusion"], "extrusion");
  } else if (auto* k = std::get_if<DxfLwPolyline>(&e.kind)) {
    EXPECT_EQ(k->flags, d["flags"].get<int>());
    expect_vec(k->extrusion, d["extrusion"], "extrusion");
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(k->vertices.size(), d["vertices"].size());
    for (std::size_t i = 0; i < k->vertices.size(); ++i) {
      // A vertex is stored as [x, y, bulge]; for the older POLYLINE a fourth number holds the
      // flags.
      expect_xy(k->vertices[i].x, k->vertices[i].y, d["vertices"][i], "vertex");
      expect_near(k->vertices[i].bulge, d["vertices"][i][2], "bulge");
    }
  } else if (auto* k = std::get_if<DxfPolyline>(&e.kind)) {
    EXPECT_EQ(k->flags, d["flags"].get<int>());
    expect_vec(k->extrusion, d["extrusion"], "extrusion");
    ASSERT_EQ(k->vertices.size(), d["vertices"].size());
    for (std::size_t i = 0; i < k->vertices.size(); ++i) {
      expect_xy(k->vertices[i].x, k->vertices[i].y, d["vertices"][i], "vertex");
      expect_near(k->vertices[i].bulge, d["vertices"][i][2], "bulge");
      EXPECT_EQ(k->vertices[i].flags, d["vertices"][i][3].get<int>());
    }
  } else if (auto* k = std::get_if<DxfSpline>(&e.kind)) {
    EXPECT_EQ(k->degree, d["degree"].get<int>());
    ASSERT_EQ(k->knots.size(), d["knots"].size());
    for (std::size_t i = 0; i < k->knots.size(); ++i) expect_near(k->knots[i], d["knots"][i], "knot");
    ASSERT_EQ(k->weights.size(), d["weights"].size());
    for (std::size_t i = 0; i < k->weights.size(); ++i) expect_near(k->weights[i], d["weights"][i], "weight");
    ASSERT_EQ(k->control_points.size(), d["control_points"].size());
    for (std::size_t i = 0; i < k->control_points.size(); ++i)
      expect_vec(k->control_points[i], d["control_points"][i], "control point");
  } else if (auto* k = std::get_if<DxfInsert>(&e.kind)) {
    EXPECT_EQ(k->block_name, d["name"].get<std::string>());
    expect_xy(k->x, k->y, d["insert"], "insert");
    expect_near(k->x_scale, d["xscale"], "xscale");
    expect_near(k->y_scale, d["yscale"], "yscale");
    expect_near(k->rotation, d["rotation"], "rotation");
    EXPECT_EQ(k->column_count, d["column_count"].get<int>());
    EXPECT_EQ(k->row_count, d["row_count"].get<int>());
    expect_near(k->column_spacing, d["column_spacing"], "column_spacing");
    expect_near(k->row_spacing, d["row_spacing"], "row_spacing");
    expect_vec(k->extrusion, d["extrusion"], "extrusion");
  }
}

class DxfFixture : public ::testing::TestWithParam<std::string> {};

// Loads one fixture and compares units, entities and blocks with the JSON file of the same name.
// Order matters: entity i and block b are matched by position.
TEST_P(DxfFixture, LoadsAsEzdxfReadsIt) {
  std::string name = GetParam();
  auto drawing = load_dxf(read_bytes(fixture(name + ".dxf")));
  ASSERT_TRUE(drawing) << drawing.error();
  json expected = json::parse(read_bytes(fixture(name + ".ezdxf.json")));
  EXPECT_EQ(drawing->insunits, expected["insunits"].get<int>());
  ASSERT_EQ(drawing->entities.size(), expected["entities"].size());
  for (std::size_t i = 0; i < drawing->entities.size(); ++i)
    expect_entity(drawing->entities[i], expected["entities"][i], "entity " + std::to_string(i));
  ASSERT_EQ(drawing->blocks.size(), expected["blocks"].size());
  for (std::size_t b = 0; b < drawing->blocks.size(); ++b) {
    const DxfBlock& block = drawing->blocks[b];
    const json& jb = expected["blocks"][b];
    SCOPED_TRACE("block " + block.name);
    EXPECT_EQ(block.name, jb["name"].get<std::string>());
    expect_xy(block.base_x, block.base_y, jb["base_point"], "base point");
    EXPECT_EQ(block.flags, jb["flags"].get<int>());
    ASSERT_EQ(block.entities.size(), jb["entities"].size());
    for (std::size_t i = 0; i < block.entities.size(); ++i)
      expect_entity(block.entities[i], jb["entities"][i], "entity " + std::to_string(i));
  }
}

// Each name needs two files, the drawing and its .ezdxf.json. The binary drawings go through the
// same comparison as the text ones.
INSTANTIATE_TEST_SUITE_P(Fixtures, DxfFixture,
                         ::testing::Values("entities_r12", "entities_r12_binary", "entities_r2000",
                                           "entities_r2000_binary", "entities_r2018",
                                           "entities_r2018_binary", "codepage_1252_r12",
                                           "codepage_1251_r12", "utf8_r2018"));

TEST(DxfLoad, BinaryAndTextFixturesHoldTheSameKinds) {
  // The binary files really are binary, with 1-byte codes for R12 only.
  for (std::string v : {"r12", "r2000", "r2018"}) {
    std::string bytes = read_bytes(fixture("entities_" + v + "_binary.dxf"));
    // Were a text file stored under a binary name, the fixture test would still pass; this check
    // would not. It comes before the reader is built on the bytes.
    ASSERT_TRUE(bytes.starts_with(dxf_binary_sentinel)) << v;
    EXPECT_EQ(DxfBinaryReader(bytes).one_byte_codes(), v == "r12") << v;
  }
}

// A small text DXF with one LINE on the given layer (raw bytes).
std::string line_on_layer(std::string_view header, std::string_view layer) {
  std::string s = "0\nSECTION\n2\nHEADER\n";
  // header goes in as raw lines, so it must be made of whole pairs of code and value, each ending
  // in a line feed. Empty is allowed.
  s += header;
  s += "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n";
  s += layer;
  s += "\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n";
  return s;
}

std::string utf16(std::string_view utf8_ascii_or_bmp, bool big_endian) {
  // Only for the test texts: ASCII plus two-byte UTF-8 sequences.
  std::u16string units;
  // Works through the bytes and takes two at once for a two-byte sequence: C3 A4 gives (3 << 6) |
  // 24 hex = E4 hex. Longer sequences would come out wrong.
  for (std::size_t i = 0; i < utf8_ascii_or_bmp.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8_ascii_or_bmp[i]);
    if (c < 0x80) {
      units += static_cast<char16_t>(c);
    } else {
      auto c2 = static_cast<unsigned char>(utf8_ascii_or_bmp[++i]);
      units += static_cast<char16_t>(((c & 0x1F) << 6) | (c2 & 0x3F));
    }
  }
  // The byte-order mark itself is written in the order it announces.
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : units) {
    // Splitting the unit by shifting keeps the result independent of the host's byte order.
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (big_endian) out += hi, out += lo;
    else out += lo, out += hi;
  }
  return out;
}

TEST(DxfLoad, EncodingsGiveTheRightNames) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string layer;
  };
  const std::string fraes = "Fr\xC3\xA4s";  // Fräs in UTF-8
  // The cases fix what wins when sources disagree: a byte-order mark beats the code page, and so
  // does version AC1032, which means UTF-8. Otherwise the named code page applies, and
  // windows-1252 when it is missing or unknown.
  std::vector<Case> cases = {
      {"ANSI_1252 byte 0xE4", line_on_layer("9\n$ACADVER\n1\nAC1009\n9\n$DWGCODEPAGE\n3\nANSI_1252\n", "Fr\xE4s"), fraes},
      {"no code page: windows-1252", line_on_layer("", "Fr\xE4s"), fraes},
      {"unknown code page: windows-1252", line_on_layer("9\n$DWGCODEPAGE\n3\nANSI_4711\n", "Fr\xE4s"), fraes},
      {"ANSI_1251 Cyrillic", line_on_layer("9\n$DWGCODEPAGE\n3\nANSI_1251\n", "\xD0\xE5\xE7\xEA\xE0"),
       "\xD0\xA0\xD0\xB5\xD0\xB7\xD0\xBA\xD0\xB0"},
      {"ANSI_932 Shift-JIS", line_on_layer("9\n$DWGCODEPAGE\n3\nANSI_932\n", "\x90\xD8"), "\xE5\x88\x87"},
      {"R2018 is UTF-8 whatever the code page",
       line_on_layer("9\n$ACADVER\n1\nAC1032\n9\n$DWGCODEPAGE\n3\nANSI_1252\n", fraes), fraes},
      {"R2018 invalid UTF-8 becomes U+FFFD", line_on_layer("9\n$ACADVER\n1\nAC1032\n", "Fr\xE4s"),
       "Fr\xEF\xBF\xBDs"},
      {"UTF-8 BOM", "\xEF\xBB\xBF" + line_on_layer("9\n$DWGCODEPAGE\n3\nANSI_1251\n", fraes), fraes},
      {"UTF-16 LE BOM", utf16(line_on_layer("", fraes), false), fraes},
      {"UTF-16 BE BOM", utf16(line_on_layer("", fraes), true), fraes},
      {"\\U+ escape", line_on_layer("", "Fr\\U+00E4s"), fraes},
      {"\\U+ escape in CRLF text", [] {
         std::string s = line_on_layer("", "Fr\\U+00e4s");
         std::string crlf;
         // The casts to void give both branches the same type. Every line feed becomes CR LF, so
         // the escape has to be decoded without the carriage return staying in the name.
         for (char c : s) c == '\n' ? (void)(crlf += "\r\n") : (void)(crlf += c);
         return crlf;
       }(), fraes},
  };
  for (const auto& c : cases) {
    auto d = load_dxf(c.bytes);
    ASSERT_TRUE(d) << c.name << ": " << d.error();
    ASSERT_EQ(d->entities.size(), 1u) << c.name;
    EXPECT_EQ(d->entities[0].layer, c.layer) << c.name;
  }
}

TEST(DxfLoad, FixtureCodePagesDecode) {
  auto cp1252 = load_dxf(read_bytes(fixture("codepage_1252_r12.dxf")));
  ASSERT_TRUE(cp1252);
  // The names are spelled out here, so this check does not depend on the JSON files.
  EXPECT_EQ(cp1252->entities.at(0).layer, "Fr\xC3\xA4s");
  auto cp1251 = load_dxf(read_bytes(fixture("codepage_1251_r12.dxf")));
  ASSERT_TRUE(cp1251);
  EXPECT_EQ(cp1251->entities.at(0).layer, "\xD0\xA0\xD0\xB5\xD0\xB7\xD0\xBA\xD0\xB0");
}

TEST(DxfLoad, DefaultsWhereTheFileIsSilent) {
  // The entities carry hardly any groups: the INSERT has just a block name, the ELLIPSE and the
  // ARC nothing. Missing values must not make the load fail.
  std::string s =
      "0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nB\n0\nELLIPSE\n0\nLWPOLYLINE\n10\n1\n20\n2\n0\nARC\n"
      "0\nENDSEC\n0\nEOF\n";
  auto d = load_dxf(s);
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->entities.size(), 4u);
  EXPECT_EQ(d->insunits, 0);
  const auto& ins = std::get<DxfInsert>(d->entities[0].kind);
  // A scale of 1 and not 0 matters here, since a zero scale would make the INSERT vanish.
  EXPECT_EQ(ins.x_scale, 1);
  EXPECT_EQ(ins.y_scale, 1);
  EXPECT_EQ(ins.rotation, 0);
  EXPECT_EQ(ins.column_count, 1);
  EXPECT_EQ(ins.row_count, 1);
  EXPECT_EQ(ins.column_spacing, 0);
  EXPECT_EQ(ins.extrusion, (DxfVec3{0, 0, 1}));
  const auto& el = std::get<DxfEllipse>(d->entities[1].kind);
  EXPECT_EQ(el.start_param, 0);
  // Without an end parameter the ellipse is a full one.
  EXPECT_EQ(el.end_param, 2 * std::numbers::pi);
  const auto& lw = std::get<DxfLwPolyline>(d->entities[2].kind);
  ASSERT_EQ(lw.vertices.size(), 1u);
  EXPECT_EQ(lw.vertices[0].bulge, 0);
  // An entity that names no layer is on layer 0.
  EXPECT_EQ(d->entities[0].layer, "0");
  EXPECT_TRUE(d->entities[3].visible);
}

TEST(DxfLoad, HeaderUnits) {
  // Values from 1 to 24 are kept; 25 and -1 lie outside the range and become 0, the same as no
  // units. The space before the 6 must not upset the number.
  for (auto [text, units] : std::vector<std::pair<std::string, int>>{
           {"4", 4}, {"1", 1}, {"24", 24}, {"25", 0}, {"-1", 0}, {" 6", 6}}) {
    auto d = load_dxf(line_on_layer("9\n$INSUNITS\n70\n" + text + "\n", "0"));
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(d->insunits, units) << text;
  }
}

// Binary DXF groups with 2-byte codes.
std::string bin_code(int code) { return {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)}; }
// A string value ends with a zero byte, which has to be added on its own because the view does not
// include one.
std::string bin_str(int code, std::string_view v) { return bin_code(code) + std::string(v) + std::string(1, '\0'); }
// Writes the lowest byte first. The shift works on the unsigned value, so negative numbers are
// split correctly too: 2147483647 becomes FF FF FF 7F.
std::string bin_i32(int code, std::int32_t v) {
  std::string s = bin_code(code);
  for (int i = 0; i < 4; ++i) s += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}
// Leaves the section open: callers append entities and, for a whole file, ENDSEC and EOF.
std::string bin_entities_start() {
  return std::string(dxf_binary_sentinel) + bin_str(0, "SECTION") + bin_str(2, "ENTITIES");
}

TEST(DxfLoad, ErrorsSayWhatAndWhere) {
  // Stops right after the code of group 10, whose value is an eight-byte double; a case adds three
  // bytes to cut it short.
  std::string binary_line = bin_entities_start() + bin_str(0, "LINE") + bin_code(10);
  struct Case {
    std::string bytes;
    std::string error;
  };
  std::vector<Case> cases = {
      // Nothing of the file is quoted but a group code.
      {"0\nSECTION\n2\nENTITIES\nabc\nLINE\n", "line 5: the group code is not a number"},
      {"0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nx1\n", "line 7: the value of group 10 is not a number"},
      {"0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n70\nclosed\n", "line 7: the value of group 70 is not an integer"},
      {"0\nSECTION\n2\nENTITIES\n0\n", "line 5: group code '0' has no value"},
      {binary_line + "abc", "binary value of group 10 runs past the end of the file"},
      {std::string(dxf_binary_sentinel) + std::string("\0\0SECTION", 9),
       "binary value of group 0 runs past the end of the file"},
      {std::string(dxf_binary_sentinel) + bin_str(0, "SECTION") + "\x02",
       "byte 32: binary group code runs past the end of the file"},
      {"AutoCAD Binary DXF\r\n", "the binary DXF sentinel is damaged"},
      {"", "the file is empty"},
      {"999\ncomment only\n", "the file holds no DXF sections"},
  };
  for (const auto& c : cases) {
    auto d = load_dxf(c.bytes);
    ASSERT_FALSE(d) << c.error;
    EXPECT_EQ(d.error(), c.error);
  }
}

TEST(DxfLoad, FoldsVerticesAndConsumesAttributes) {
  // The two vertices up to SEQEND belong to the POLYLINE, and the two ATTRIBs go with their INSERT
  // without leaving entities behind. After that come a VERTEX and a SEQEND that nothing opened,
  // then a HATCH and a BLOCK inside ENTITIES.
  std::string s =
      "0\nSECTION\n2\nENTITIES\n"
      "0\nPOLYLINE\n8\nP\n66\n1\n70\n1\n"
      "0\nVERTEX\n8\nP\n10\n1\n20\n2\n42\n0.5\n0\nVERTEX\n10\n3\n20\n4\n70\n16\n0\nSEQEND\n"
      "0\nINSERT\n2\nB\n66\n1\n0\nATTRIB\n1\nv\n0\nATTRIB\n1\nw\n0\nSEQEND\n"
      "0\nVERTEX\n10\n9\n20\n9\n"
      "0\nSEQEND\n"
      "0\nHATCH\n8\nH\n0\nBLOCK\n"
      "0\nENDSEC\n0\nEOF\n";
  auto d = load_dxf(s);
  ASSERT_TRUE(d) << d.error();
  // Polyline, INSERT, stray VERTEX, HATCH and BLOCK make five. The stray SEQEND adds nothing.
  ASSERT_EQ(d->entities.size(), 5u);
  const auto& pl = std::get<DxfPolyline>(d->entities[0].kind);
  EXPECT_EQ(pl.flags, 1);
  ASSERT_EQ(pl.vertices.size(), 2u);
  EXPECT_EQ(pl.vertices[0].bulge, 0.5);
  EXPECT_EQ(pl.vertices[1].x, 3);
  EXPECT_EQ(pl.vertices[1].flags, 16);
  EXPECT_EQ(std::get<DxfInsert>(d->entities[1].kind).block_name, "B");
  // It must not be attached to the polyline before it, which its SEQEND has already closed.
  EXPECT_EQ(dxf_type_name(d->entities[2]), "VERTEX");  // a stray VERTEX
  EXPECT_EQ(dxf_type_name(d->entities[3]), "HATCH");
  EXPECT_EQ(d->entities[3].layer, "H");
  EXPECT_EQ(dxf_type_name(d->entities[4]), "BLOCK");
}

TEST(DxfLoad, HostileCountsAllocateNothingAhead) {
  // A vertex count of 2^31 and 2^31-1 with two vertices behind it.
  for (std::string count : {"2147483648", "2147483647", "-1"}) {
    std::string s = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n90\n" + count +
                    "\n10\n0\n20\n0\n10\n1\n20\n1\n0\nENDSEC\n0\nEOF\n";
    auto d = load_dxf(s);
    ASSERT_TRUE(d) << d.error();
    // The vertices come from the 10 and 20 groups that are present, whatever group 90 claims.
    // 2147483648 does not fit a signed 32-bit integer and still causes no error.
    EXPECT_EQ(std::get<DxfLwPolyline>(d->entities.at(0).kind).vertices.size(), 2u);
  }
  // Binary: a count group of 2^31-1, then a chunk that claims more bytes
  // than there are.
  std::string b = bin_entities_start() + bin_str(0, "LWPOLYLINE") + bin_i32(90, 2147483647);
  // A huge count with no vertices at all behind it loads as well.
  auto ok = load_dxf(b + bin_str(0, "ENDSEC") + bin_str(0, "EOF"));
  ASSERT_TRUE(ok) << ok.error();
  // The first byte of a binary chunk is its length: FF claims 255 bytes and two follow.
  auto chunk = load_dxf(b + bin_code(310) + "\xff\x01\x02");
  ASSERT_FALSE(chunk);
  EXPECT_EQ(chunk.error(), "binary value of group 310 runs past the end of the file");
}

TEST(DxfLoad, ManyLinePairsLoadInOrder) {
  std::string s = "0\nSECTION\n2\nENTITIES\n";
  // The LINEs have no groups of their own, so an entity has to end at the next group 0 alone.
  for (int i = 0; i < 100000; ++i) s += "0\nLINE\n";
  auto d = load_dxf(s + "0\nENDSEC\n0\nEOF\n");
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->entities.size(), 100000u);
}

// A file cut short is damaged, wherever the cut falls; an EOF followed by
// more bytes still ends the drawing.
TEST(DxfLoad, CutFilesAreRefused) {
  // The pieces are kept without their ENDSEC, so that a case can stop inside the section or close
  // it by adding end.
  const std::string header = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n";
  const std::string entities = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n";
  const std::string end = "0\nENDSEC\n";
  const std::string bin_line = bin_entities_start() + bin_str(0, "LINE") + bin_str(8, "0");
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: loads
  } cases[] = {
      {"whole", header + end + entities + end + "0\nEOF\n", ""},
      {"bytes after EOF", header + end + entities + end + "0\nEOF\n0\nSECTION\n2\nENT", ""},
      {"cut in the entities", header + end + entities, "the file ends inside the ENTITIES section."},
      {"cut in the header", header, "the file ends inside the HEADER section."},
      {"cut in the blocks", "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n", "the file ends inside the BLOCKS section."},
      {"cut in another section", "0\nSECTION\n2\nTABLES\n0\nTABLE\n", "the file ends inside the TABLES section."},
      {"cut after the header", header + end, "the file has no EOF: it may be cut short."},
      {"cut after the entities", header + end + entities + end, "the file has no EOF: it may be cut short."},
      {"binary whole", bin_line + bin_str(0, "ENDSEC") + bin_str(0, "EOF"), ""},
      {"binary cut in the entities", bin_line, "the file ends inside the ENTITIES section."},
      {"binary without EOF", bin_line + bin_str(0, "ENDSEC"), "the file has no EOF: it may be cut short."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = load_dxf(c.bytes);
    if (c.error.empty()) {
      ASSERT_TRUE(d) << d.error();
      // The complete files hold one LINE, so a load that quietly dropped it would fail here.
      EXPECT_FALSE(d->entities.empty());
    } else {
      ASSERT_FALSE(d);
      EXPECT_EQ(d.error(), c.error);
    }
  }
}

// A stray ENDSEC inside the header (seen after $HANDSEED) does not hide the
// variables behind it.
TEST(DxfLoad, HeaderVariablesAfterAStrayEndsec) {
  // The first ENDSEC is followed by a group 9 and not by a new section, and the header goes on to
  // the second one.
  const std::string s =
      "0\nSECTION\n2\nHEADER\n9\n$HANDSEED\n5\n20000\n0\nENDSEC\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n"
      "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n";
  auto d = load_dxf(s);
  ASSERT_TRUE(d) << d.error();
  // Ending the header at the first ENDSEC would leave the units at 0.
  EXPECT_EQ(d->insunits, 4);
  EXPECT_EQ(d->entities.size(), 1u);
}

// A code line without its value quotes nothing of itself: a file with
// CR-only line ends is read as one line, and a file that is no drawing at
// all (another user's, read with root's rights) shows nothing of its text.
TEST(DxfLoad, CodeWithoutValueQuotesNothingOfTheFile) {
  // With no line feed in it, the whole text is one line starting with "0" and a carriage return,
  // which is no number. At two megabytes, quoting that line would also make the message enormous.
  std::string s = "0\rSECTION\r2\rENTITIES\r";
  while (s.size() < 2'000'000) s += "0\rLINE\r10\r1.5\r20\r2.5\r";
  auto d = load_dxf(s);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "line 1: the group code is not a number");
  // Neither text starts with a number, so both fail at the first code line. Each holds a marker
  // word, and the message is searched for both markers.
  for (const std::string secret : {"root:$y$j9T$secret:19000:0:99999:7:::", "s3cr3t passw0rd\nline two\n"}) {
    auto r = load_dxf(secret);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().find("secret"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("s3cr3t"), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace torvane::io
