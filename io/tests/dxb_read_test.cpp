// DXB records built from the published table against the same drawing as
// text DXF.
#include "io/dxb_read.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "io/dxf_load.hpp"

namespace torvane::io {
namespace {

// Builds a DXB file byte by byte: the header first, then the records a test chains on. Nothing
// checks that a record type is followed by the right values, so leaving some out gives the broken
// files of the error test.
class Dxb {
 public:
  Dxb() : bytes_(dxb_header) {}
  Dxb& type(DxbRecord r) { return byte(static_cast<unsigned char>(r)); }
  Dxb& byte(unsigned char b) {
    bytes_ += static_cast<char>(b);
    return *this;
  }
  // Appends v as it lies in memory, in the host's byte order. The width follows from T, which w
  // and f fix at two and eight bytes.
  template <class T>
  Dxb& raw(T v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    bytes_.append(b, sizeof v);
    return *this;
  }
  Dxb& w(std::int16_t v) { return raw(v); }
  Dxb& f(double v) { return raw(v); }
  Dxb& str(std::string_view s) {
    bytes_ += s;
    // The zero byte ends the name; a layer record without it is an error, as tested below.
    bytes_ += '\0';
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

template <class K>
const K& kind(const DxfEntity& e) {
  return std::get<K>(e.kind);
}

TEST(DxbRead, LoadsLikeTheSameTextDxf) {
  Dxb dxb;
  // Integer mode with scale factor 0.5: a line, an arc in millionths of a
  // degree, then a layer change and float mode for a circle and a polyline.
  dxb.type(DxbRecord::ScaleFactor).f(0.5);
  // Integers are multiplied by the scale factor: (20, 10) becomes (10, 5). The arc's centre (10,
  // 10) and radius 8 become (5, 5) and 4, while its angle is only divided by a million.
  dxb.type(DxbRecord::Line).w(0).w(0).w(20).w(10);
  dxb.type(DxbRecord::Arc).w(10).w(10).w(8).raw<std::int32_t>(0).raw<std::int32_t>(90'000'000);
  // The text drawing has no counterpart for the colour. Its two bytes must still be consumed, or
  // the next record type is misread.
  dxb.type(DxbRecord::NewColor).w(3);
  dxb.type(DxbRecord::NewLayer).str("CUT");
  // From here coordinates are doubles and the scale factor no longer applies: the radius stays
  // 7.75. The polyline's closed flag remains a two-byte integer.
  dxb.type(DxbRecord::NumberMode).w(1);
  dxb.type(DxbRecord::Circle).f(-20).f(3.125).f(7.75);
  dxb.type(DxbRecord::Polyline).w(1);
  dxb.type(DxbRecord::Vertex).f(0).f(0);
  // A bulge belongs to the vertex before it, so 0.5 goes to (0, 0) and -1 to (10, 10).
  dxb.type(DxbRecord::Bulge).f(0.5);
  dxb.type(DxbRecord::Vertex).f(10).f(0);
  dxb.type(DxbRecord::Vertex).f(10).f(10);
  dxb.type(DxbRecord::Bulge).f(-1);
  dxb.type(DxbRecord::Seqend);
  dxb.type(DxbRecord::LineExtension).f(5).f(6);  // from the last line's end (10, 5)

  std::string text =
      "0\nSECTION\n2\nENTITIES\n"
      "0\nLINE\n8\n0\n10\n0\n20\n0\n11\n10\n21\n5\n"
      "0\nARC\n8\n0\n10\n5\n20\n5\n40\n4\n50\n0\n51\n90\n"
      "0\nCIRCLE\n8\nCUT\n10\n-20\n20\n3.125\n40\n7.75\n"
      "0\nPOLYLINE\n8\nCUT\n70\n1\n0\nVERTEX\n10\n0\n20\n0\n42\n0.5\n0\nVERTEX\n10\n10\n20\n0\n"
      "0\nVERTEX\n10\n10\n20\n10\n42\n-1\n0\nSEQEND\n"
      "0\nLINE\n8\nCUT\n10\n10\n20\n5\n11\n5\n21\n6\n"
      "0\nENDSEC\n0\nEOF\n";

  auto from_dxb = load_dxf(dxb.bytes());
  auto from_text = load_dxf(text);
  ASSERT_TRUE(from_dxb) << from_dxb.error();
  ASSERT_TRUE(from_text) << from_text.error();
  const auto& a = from_dxb->entities;
  const auto& b = from_text->entities;
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dxf_type_name(a[i]), dxf_type_name(b[i]));
    EXPECT_EQ(a[i].layer, b[i].layer);
  }
  auto line = [](const DxfEntity& e) {
    auto& l = kind<DxfLine>(e);
    return std::vector<double>{l.x1, l.y1, l.x2, l.y2};
  };
  EXPECT_EQ(line(a[0]), line(b[0]));
  // The line extension takes the layer in force when it is read, CUT, and not layer 0 of the line
  // it continues.
  EXPECT_EQ(line(a[4]), line(b[4]));
  const auto &arc_a = kind<DxfArc>(a[1]), &arc_b = kind<DxfArc>(b[1]);
  EXPECT_EQ(std::vector<double>({arc_a.cx, arc_a.cy, arc_a.radius, arc_a.start_angle, arc_a.end_angle}),
            std::vector<double>({arc_b.cx, arc_b.cy, arc_b.radius, arc_b.start_angle, arc_b.end_angle}));
  const auto &c_a = kind<DxfCircle>(a[2]), &c_b = kind<DxfCircle>(b[2]);
  EXPECT_EQ(std::vector<double>({c_a.cx, c_a.cy, c_a.radius}), std::vector<double>({c_b.cx, c_b.cy, c_b.radius}));
  const auto &p_a = kind<DxfPolyline>(a[3]), &p_b = kind<DxfPolyline>(b[3]);
  EXPECT_EQ(p_a.flags, p_b.flags);
  ASSERT_EQ(p_a.vertices.size(), p_b.vertices.size());
  for (std::size_t i = 0; i < p_a.vertices.size(); ++i) {
    EXPECT_EQ(p_a.vertices[i].x, p_b.vertices[i].x);
    EXPECT_EQ(p_a.vertices[i].y, p_b.vertices[i].y);
    EXPECT_EQ(p_a.vertices[i].bulge, p_b.vertices[i].bulge);
  }
  EXPECT_EQ(from_dxb->insunits, 0);
}

TEST(DxbRead, SolidsTracesAndFacesAreNotConverted) {
  Dxb dxb;
  dxb.type(DxbRecord::Solid);
  // A wrong count of values here would leave the reader between records and lose the point that
  // follows.
  for (int i = 0; i < 8; ++i) dxb.w(1);
  dxb.type(DxbRecord::Trace);
  for (int i = 0; i < 8; ++i) dxb.w(1);
  dxb.type(DxbRecord::Face3d);
  for (int i = 0; i < 12; ++i) dxb.w(1);
  dxb.type(DxbRecord::Point).w(3).w(4);
  dxb.byte(0);                      // end of data
  // Without coordinates this record would be an error if it were reached, so a successful read
  // shows that the zero byte stopped the reader.
  dxb.type(DxbRecord::Line);        // not read
  auto d = read_dxb(dxb.bytes());
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->entities.size(), 4u);
  EXPECT_EQ(dxf_type_name(d->entities[0]), "SOLID");
  EXPECT_EQ(dxf_type_name(d->entities[1]), "TRACE");
  EXPECT_EQ(dxf_type_name(d->entities[2]), "3DFACE");
  EXPECT_TRUE(std::holds_alternative<DxfOther>(d->entities[2].kind));
  EXPECT_EQ(dxf_type_name(d->entities[3]), "POINT");
}

TEST(DxbRead, Errors) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  std::string head(dxb_header);
  // Offsets count from zero and the header has 19 bytes, so a fault in the first record is at byte
  // 19. In the first case the line takes 1 + 4 * 2 = 9 bytes, which puts the unknown type at byte
  // 28.
  std::vector<Case> cases = {
      {Dxb().type(DxbRecord::Line).w(1).w(1).w(1).w(1).byte(77).bytes(), "byte 28: unknown DXB record type 77"},
      {Dxb().type(DxbRecord::Line).w(1).bytes(), "byte 19: DXB record 1 runs past the end of the file"},
      {Dxb().type(DxbRecord::Vertex).w(1).w(1).bytes(), "byte 19: a vertex outside a polyline"},
      {Dxb().type(DxbRecord::LineExtension).w(1).w(1).bytes(), "byte 19: a line extension without a line before it"},
      {Dxb().type(DxbRecord::NewLayer).bytes() + "CUT", "byte 19: a layer name that runs past the end of the file"},
      {"AutoCAD DXB 1.0\n", "the DXB header is damaged"},
  };
  for (const auto& c : cases) {
    auto d = load_dxf(c.bytes);
    ASSERT_FALSE(d) << c.error;
    EXPECT_EQ(d.error(), c.error);
  }
}

}  // namespace
}  // namespace torvane::io
