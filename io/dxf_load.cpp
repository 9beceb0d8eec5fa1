/*
 * Chooses a reader from the first bytes of the file and builds a DxfDrawing in one pass over the
 * pairs it yields. The builder keeps the current pair in g_; each reading method starts on the
 * pair that concerns it and leaves g_ on the first pair it did not use, which is how the loops
 * hand over to each other. The first error is kept in error_ and makes fetch report no pair, so
 * the open loops run out and build returns it. Header variables set up the decoder as they pass,
 * ahead of the names that follow.
 */
#include "io/dxf_load.hpp"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "io/dxb_read.hpp"
#include "io/dxf_binary.hpp"
#include "io/dxf_text.hpp"

namespace torvane::io {

// For DxfOther the view points into the entity itself, so it must not outlive it; the other names
// are literals.
std::string_view dxf_type_name(const DxfEntity& entity) {
  struct Names {
    std::string_view operator()(const DxfArc&) const { return "ARC"; }
    std::string_view operator()(const DxfCircle&) const { return "CIRCLE"; }
    std::string_view operator()(const DxfEllipse&) const { return "ELLIPSE"; }
    std::string_view operator()(const DxfLine&) const { return "LINE"; }
    std::string_view operator()(const DxfLwPolyline&) const { return "LWPOLYLINE"; }
    std::string_view operator()(const DxfPolyline&) const { return "POLYLINE"; }
    std::string_view operator()(const DxfSpline&) const { return "SPLINE"; }
    std::string_view operator()(const DxfInsert&) const { return "INSERT"; }
    std::string_view operator()(const DxfDimension&) const { return "DIMENSION"; }
    std::string_view operator()(const DxfLeader&) const { return "LEADER"; }
    std::string_view operator()(const DxfMText&) const { return "MTEXT"; }
    std::string_view operator()(const DxfPoint&) const { return "POINT"; }
    std::string_view operator()(const DxfSolid&) const { return "SOLID"; }
    std::string_view operator()(const DxfText&) const { return "TEXT"; }
    std::string_view operator()(const DxfOther& o) const { return o.type_name; }
  };
  return std::visit(Names{}, entity.kind);
}

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool parse_double(std::string_view s, double& out) {
  s = trim_blanks(s);
  // from_chars takes no leading plus and skips no blanks, so both go first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec == std::errc::result_out_of_range) {
    // Keep the overflowing value as what it means: too large or too small.
    out = (s.front() == '-' ? -1.0 : 1.0) * std::numeric_limits<double>::infinity();
    return p == s.data() + s.size();
  }
  // The whole text must be used up: "1.5x" is refused. The words inf and nan are accepted, so a
  // value from here need not be finite.
  return ec == std::errc{} && p == s.data() + s.size();
}

bool parse_integer(std::string_view s, std::int64_t& out) {
  s = trim_blanks(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec == std::errc{} && p == s.data() + s.size()) return true;
  // Some writers put a decimal point on integer groups ("1.0").
  double d;
  // Also reached by integers too long for 64 bits: a 1 with twenty zeros comes back as 1e20 and
  // saturates. Fractions are cut towards zero, 2.9 giving 2.
  if (!parse_double(s, d) || !std::isfinite(d)) return false;
  // 9.2e18 lies just below the largest 64-bit integer, about 9.223e18, so the cast in the last
  // branch stays in range.
  if (d >= 9.2e18) out = std::numeric_limits<std::int64_t>::max();
  else if (d <= -9.2e18) out = std::numeric_limits<std::int64_t>::min();
  else out = static_cast<std::int64_t>(d);
  return true;
}

// Used for INSERT's row and column counts: 40000 becomes 32767, where a plain cast would wrap it
// to -25536.
std::int16_t saturate16(std::int64_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<std::int16_t>(v);
}

int saturate32(std::int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Names match exactly, upper case included; whatever is left becomes DxfOther, whose type_name the
// caller has to fill in.
DxfKind kind_for(std::string_view type) {
  // By the first letter, so the many TEXT records of a title block do not
  // meet every other name first.
  switch (type.empty() ? '\0' : type.front()) {
    case 'A':
      if (type == "ARC") return DxfArc{};
      break;
    case 'C':
      if (type == "CIRCLE") return DxfCircle{};
      break;
    case 'D':
      if (type == "DIMENSION") return DxfDimension{};
      break;
    case 'E':
      if (type == "ELLIPSE") return DxfEllipse{};
      break;
    case 'I':
      if (type == "INSERT") return DxfInsert{};
      break;
    case 'L':
      if (type == "LINE") return DxfLine{};
      if (type == "LWPOLYLINE") return DxfLwPolyline{};
      if (type == "LEADER") return DxfLeader{};
      break;
    case 'M':
      if (type == "MTEXT") return DxfMText{};
      break;
    case 'P':
      if (type == "POLYLINE") return DxfPolyline{};
      if (type == "POINT") return DxfPoint{};
      break;
    case 'S':
      if (type == "SPLINE") return DxfSpline{};
      if (type == "SOLID") return DxfSolid{};
      break;
    case 'T':
      if (type == "TEXT") return DxfText{};
      break;
    default:
      break;
  }
  return DxfOther{};
}

// Builds the drawing from a stream of pairs. Works one pair at a time with
// one pair of look-ahead; sections, blocks and entities are read by loops,
// never by recursion over the file's structure.
template <class Reader>
class DxfBuilder {
 public:
  // Holds references only: reader and decoder must outlive the builder, and the decoder is changed
  // by the header.
  DxfBuilder(Reader& reader, DxfTextDecoder& decoder) : reader_(reader), decoder_(decoder) {}

  // Can run once, since it moves the drawing out. An error of the builder comes before one of the
  // reader, and a missing section before a missing EOF.
  torvane::expected<DxfDrawing, std::string> build() {
    fetch();
    bool any_section = false;
    bool at_eof = false;
    while (have_ && error_.empty()) {
      if (g_.code != 0) {
        fetch();
        continue;
      }
      std::string_view v = trim_blanks(g_.text);
      if (v == "EOF") {
        at_eof = true;
        break;
      }
      if (v != "SECTION") {
        fetch();
        continue;
      }
      any_section = true;
      fetch();
      std::string name;
      if (have_ && g_.code == 2) {
        name = std::string(trim_blanks(g_.text));
        fetch();
      }
      if (name == "HEADER") read_header();
      else if (name == "ENTITIES") {
        // Room for about as many entities as the text may hold, so the
        // list is not moved as it grows: memory not written to costs no
        // more than its address. A power of two, so that a list that grows
        // past it doubles to the size it would have reached anyway.
        drawing_.entities.reserve(std::bit_floor(std::min<std::size_t>(reader_.size_hint() / 160, 1u << 20)));
        read_entities(drawing_.entities);
      }
      else if (name == "BLOCKS") read_blocks();
      else skip_to_section_end();
      // A section that runs to the last byte is a file cut short.
      if (cut_ && error_.empty() && !reader_.failed())
        error_ = fmt::format("the file ends inside the {} section.", name.substr(0, 40));
    }
    // A failing reader looks like the end of the data to the loops, so its error is picked up only
    // here; for the same reason the message about an unfinished section is held back above.
    if (error_.empty() && reader_.failed()) error_ = reader_.error();
    if (!error_.empty()) return torvane::unexpected(std::move(error_));
    if (!any_section) return torvane::unexpected(std::string("the file holds no DXF sections"));
    // The last test for a truncated file: one cut exactly after an ENDSEC has complete sections
    // and fails only here.
    if (!at_eof) return torvane::unexpected(std::string("the file has no EOF: it may be cut short."));
    return std::move(drawing_);
  }

 private:
  void fetch() { have_ = error_.empty() && reader_.next(g_); }

  // Leaves the current section at its end pair, noting whether the bytes ran
  // out before one came.
  void close_section() {
    // Taken before the fetch, so an ENDSEC that is the last pair of the file does not count as
    // cut. A section ended by EOF or the next SECTION is accepted without its ENDSEC.
    cut_ = !have_;
    if (at_code0() && type0() == "ENDSEC") fetch();
  }

  bool at_code0() const { return have_ && g_.code == 0; }
  std::string_view type0() const { return trim_blanks(g_.text); }
  // A code-0 pair that ends the section we are in.
  bool at_section_end() const {
    if (!at_code0()) return false;
    auto v = type0();
    // SECTION and EOF count too, so a missing ENDSEC does not swallow what follows.
    return v == "ENDSEC" || v == "EOF" || v == "SECTION";
  }

  void skip_to_section_end() {
    while (have_ && !at_section_end()) fetch();
    close_section();
  }

  // Skips the groups of the current record up to the next code-0 pair.
  void skip_record() {
    // The record's own code-0 pair is the current one and has to be passed first, or the loop
    // would stop at once.
    fetch();
    while (have_ && g_.code != 0) fetch();
  }

  // Quotes no value: the bytes may be anyone's, read with rights the user
  // lacks.
  void fail_value(const char* what) {
    if (!error_.empty()) return;
    error_ = fmt::format("{}: the value of group {} is not {}", Reader::where(g_), g_.code, what);
  }

  // Binary files hand over typed numbers, text files digits to parse. After a failed parse the
  // result means nothing, and error_ stops the read at the next fetch.
  double real() {
    switch (g_.type) {
      case DxfGroup::Type::Real: return g_.real;
      case DxfGroup::Type::Integer: return static_cast<double>(g_.integer);
      default: break;
    }
    double v = 0;
    if (!parse_double(g_.text, v)) fail_value("a number");
    return v;
  }

  std::int64_t integer() {
    switch (g_.type) {
      case DxfGroup::Type::Integer: return g_.integer;
      case DxfGroup::Type::Real:
        // Converting NaN or a value beyond 64 bits to an integer is undefined, so those become 0.
        return std::isfinite(g_.real) && std::abs(g_.real) < 9e18 ? static_cast<std::int64_t>(g_.real) : 0;
      default: break;
    }
    std::int64_t v = 0;
    if (!parse_integer(g_.text, v)) fail_value("an integer");
    return v;
  }

  std::string name() { return decoder_.decode(trim_blanks(g_.text)); }

  void read_header() {
    // A view kept across fetches: it relies on the reader's texts staying in place after the next
    // pair is read.
    std::string_view variable;
    for (;;) {
      read_header_groups(variable);
      close_section();
      // Some writers put a stray ENDSEC inside the header; variables that
      // follow it before the next code-0 pair still belong to the header.
      if (!have_ || g_.code != 9) break;
    }
  }

  void read_header_groups(std::string_view& variable) {
    while (have_ && !at_section_end()) {
      switch (g_.code) {
        // A group 9 names the variable and the group after it holds the value, so the name is
        // remembered: 9 with $INSUNITS followed by 70 with 4 sets insunits to 4.
        case 9: variable = trim_blanks(g_.text); break;
        case 1:
          if (variable == "$ACADVER") decoder_.set_version(g_.text);
          break;
        case 3:
          if (variable == "$DWGCODEPAGE") decoder_.set_code_page(g_.text);
          break;
        case 70:
          if (variable == "$INSUNITS") {
            std::int64_t u = integer();
            drawing_.insunits = u >= 0 && u <= 24 ? static_cast<int>(u) : 0;
          }
          break;
        default: break;
      }
      fetch();
    }
  }

  void read_blocks() {
    while (have_ && error_.empty() && !at_section_end()) {
      if (!at_code0() || type0() != "BLOCK") {
        fetch();
        continue;
      }
      DxfBlock block;
      bool named = false;
      fetch();
      while (have_ && g_.code != 0 && error_.empty()) {
        switch (g_.code) {
          case 2:
            if (!named && !trim_blanks(g_.text).empty()) {
              block.name = name();
              named = true;
            }
            break;
          case 10: block.base_x = real(); break;
          case 20: block.base_y = real(); break;
          case 70: block.flags = saturate32(integer()); break;
          default: break;
        }
        fetch();
      }
      // Starts on the pair that ended the BLOCK's own groups. It also stops at another BLOCK, so a
      // lost ENDBLK does not merge two blocks: the loop opens the next one from there.
      read_entity_list(block.entities, true);
      if (at_code0() && type0() == "ENDBLK") skip_record();
      drawing_.blocks.push_back(std::move(block));
    }
    close_section();
  }

  void read_entities(std::vector<DxfEntity>& out) {
    read_entity_list(out, false);
    close_section();
  }

  // Reads entities up to the end of the section (or of the block).
  void read_entity_list(std::vector<DxfEntity>& out, bool in_block) {
    while (have_ && error_.empty() && !at_section_end()) {
      if (!at_code0()) {
        fetch();
        continue;
      }
      std::string_view type = type0();
      // Left unread for read_blocks, which needs to see the pair. In the ENTITIES section the same
      // names fall through to DxfOther.
      if (in_block && (type == "ENDBLK" || type == "BLOCK")) return;
      if (type == "SEQEND") {  // a terminator without its POLYLINE or INSERT
        skip_record();
        continue;
      }
      DxfEntity entity;
      entity.kind = kind_for(type);
      if (auto* other = std::get_if<DxfOther>(&entity.kind)) other->type_name = decoder_.decode(type);
      fetch();
      read_groups(entity);
      // Vertices follow as records of their own after the POLYLINE's groups and are drawn in here
      // until another record comes, with or without a SEQEND.
      if (auto* pl = std::get_if<DxfPolyline>(&entity.kind)) {
        while (at_code0() && type0() == "VERTEX" && error_.empty()) read_vertex(*pl);
        if (at_code0() && type0() == "SEQEND") skip_record();
      } else if (std::holds_alternative<DxfInsert>(entity.kind)) {
        while (at_code0() && type0() == "ATTRIB") skip_record();
        if (at_code0() && type0() == "SEQEND") skip_record();
      }
      if (!error_.empty()) return;
      out.push_back(std::move(entity));
    }
  }

  void read_vertex(DxfPolyline& pl) {
    DxfVertex v;
    fetch();
    while (have_ && g_.code != 0 && error_.empty()) {
      switch (g_.code) {
        case 10: v.x = real(); break;
        case 20: v.y = real(); break;
        case 42: v.bulge = real(); break;
        case 70: v.flags = saturate32(integer()); break;
        default: break;
      }
      fetch();
    }
    pl.vertices.push_back(v);
  }

  static void extrusion(DxfVec3& e, int code, double v) {
    if (code == 210) e.x = v;
    else if (code == 220) e.y = v;
    else e.z = v;
  }

  // The groups of one entity, up to the next code-0 pair.
  void read_groups(DxfEntity& e) {
    // The fetch sits in the loop header so that each `continue` below moves on too; without it the
    // loop would stay on one pair.
    for (; have_ && g_.code != 0 && error_.empty(); fetch()) {
      int c = g_.code;
      // Groups 8, 67 and 60 are handled alike for each kind, so they are taken here and never
      // reach apply.
      if (c == 8) {
        e.layer = name();
        continue;
      }
      if (c == 67) {
        e.paper_space = integer() == 1;
        continue;
      }
      if (c == 60) {
        e.visible = integer() != 1;
        continue;
      }
      // Picks the apply overload of the kind held; the template at the end takes the kinds that
      // have none.
      std::visit([&](auto& k) { apply(k, c); }, e.kind);
    }
  }

  void apply(DxfLine& k, int c) {
    switch (c) {
      case 10: k.x1 = real(); break;
      case 20: k.y1 = real(); break;
      case 11: k.x2 = real(); break;
      case 21: k.y2 = real(); break;
      default: break;
    }
  }
  void apply(DxfArc& k, int c) {
    switch (c) {
      case 10: k.cx = real(); break;
      case 20: k.cy = real(); break;
      case 40: k.radius = real(); break;
      case 50: k.start_angle = real(); break;
      case 51: k.end_angle = real(); break;
      case 210: case 220: case 230: extrusion(k.extrusion, c, real()); break;
      default: break;
    }
  }
  void apply(DxfCircle& k, int c) {
    switch (c) {
      case 10: k.cx = real(); break;
      case 20: k.cy = real(); break;
      case 40: k.radius = real(); break;
      case 210: case 220: case 230: extrusion(k.extrusion, c, real()); break;
      default: break;
    }
  }
  void apply(DxfEllipse& k, int c) {
    switch (c) {
      case 10: k.cx = real(); break;
      case 20: k.cy = real(); break;
      case 11: k.major_x = real(); break;
      case 21: k.major_y = real(); break;
      case 40: k.ratio = real(); break;
      // Groups 41 and 42 are parameters in radians, where ARC's 50 and 51 are degrees;
      // convert_ellipse and convert_arc rely on that difference.
      case 41: k.start_param = real(); break;
      case 42: k.end_param = real(); break;
      case 210: case 220: case 230: extrusion(k.extrusion, c, real()); break;
      default: break;
    }
  }
  void apply(DxfLwPolyline& k, int c) {
    switch (c) {
      // Each 10 opens a vertex; 20 and 42 belong to the last one. The vertex
      // count (90) is not trusted for any allocation.
      case 10: k.vertices.push_back(DxfVertex{real(), 0, 0, 0}); break;
      case 20:
        // With no vertex open the group is dropped and its value not even parsed, so it cannot
        // raise an error.
        if (!k.vertices.empty()) k.vertices.back().y = real();
        break;
      case 42:
        if (!k.vertices.empty()) k.vertices.back().bulge = real();
        break;
      case 70: k.flags = saturate32(integer()); break;
      case 210: case 220: case 230: extrusion(k.extrusion, c, real()); break;
      default: break;
    }
  }
  void apply(DxfPolyline& k, int c) {
    switch (c) {
      case 70: k.flags = saturate32(integer()); break;
      case 210: case 220: case 230: extrusion(k.extrusion, c, real()); break;
      default: break;
    }
  }
  static void coordinate(DxfVec3& v, int code, double value) {
    // Goes by the tens of the code: 12 and 13 set x, 21 to 23 set y, 31 to 33 set z.
    if (code < 20) v.x = value;
    else if (code < 30) v.y = value;
    else v.z = value;
  }
  static DxfSplineFit& fit(DxfSpline& k) {
    // Made on the first fit group, so a spline without any has a null pointer, which
    // convert_spline tests.
    if (!k.fit) k.fit = std::make_shared<DxfSplineFit>();
    return *k.fit;
  }
  void apply(DxfSpline& k, int c) {
    switch (c) {
      case 71: k.degree = saturate32(integer()); break;
      case 70: k.flags = saturate32(integer()); break;
      case 11: fit(k).points.push_back(DxfVec3{real(), 0, 0}); break;
      case 21: case 31:
        // Tests k.fit itself, since fit(k) would create an empty record for a stray group.
        if (k.fit && !k.fit->points.empty()) coordinate(k.fit->points.back(), c, real());
        break;
      case 12: case 22: case 32: {
        std::optional<DxfVec3>& t = fit(k).start_tangent;
        // The first group of a tangent creates it, in whatever order they come; a tangent given by
        // 22 alone has just y set.
        coordinate(t ? *t : t.emplace(), c, real());
        break;
      }
      case 13: case 23: case 33: {
        std::optional<DxfVec3>& t = fit(k).end_tangent;
        coordinate(t ? *t : t.emplace(), c, real());
        break;
      }
      case 40: k.knots.push_back(real()); break;
      case 41: k.weights.push_back(real()); break;
      case 10: k.control_points.push_back(DxfVec3{real(), 0, 0}); break;
      case 20:
        if (!k.control_points.empty()) k.control_points.back().y = real();
        break;
      case 30:
        if (!k.control_points.empty()) k.control_points.back().z = real();
        break;
      default: break;
    }
  }
  void apply(DxfInsert& k, int c) {
    switch (c) {
      case 2:
        if (k.block_name.empty()) k.block_name = name();
        break;
      case 10: k.x = real(); break;
      case 20: k.y = real(); break;
      case 41: k.x_scale = real(); break;
      case 42: k.y_scale = real(); break;
      case 50: k.rotation = real(); break;
      case 70: k.column_count = saturate16(integer()); break;
      case 71: k.row_count = saturate16(integer()); break;
      case 44: k.column_spacing = real(); break;
      case 45: k.row_spacing = real(); break;
      case 210: case 220: case 230: extrusion(k.extrusion, c, real()); break;
      default: break;
    }
  }
  template <class K>
  void apply(K&, int) {}

  Reader& reader_;
  DxfTextDecoder& decoder_;
  DxfDrawing drawing_;
  // Valid only while have_ is true; its text is a view, so what is kept must be copied or decoded.
  DxfGroup g_;
  bool have_ = false;
  bool cut_ = false;  // the last section ran to the end of the bytes
  std::string error_;
};

constexpr std::string_view dxb_signature = "AutoCAD DXB 1.0";

}  // namespace

namespace {

torvane::expected<DxfDrawing, std::string> load_any(std::string_view bytes, DxfPrescan* prescan,
                                                    bool& prescanned) {
  prescanned = false;
  if (bytes.empty()) return torvane::unexpected(std::string("the file is empty"));
  // The 18 bytes are the readable part of the sentinel. A copy that turned its CR LF into LF still
  // matches them but not all 22, and is reported as damaged instead of being read as text.
  if (bytes.starts_with(dxf_binary_sentinel.substr(0, 18))) {
    if (!bytes.starts_with(dxf_binary_sentinel))
      return torvane::unexpected(std::string("the binary DXF sentinel is damaged"));
    DxfBinaryReader reader(bytes);
    DxfTextDecoder decoder;
    return DxfBuilder<DxfBinaryReader>(reader, decoder).build();
  }
  if (bytes.starts_with(dxb_signature)) return read_dxb(bytes);

  DxfTextDecoder decoder;
  // Declared ahead of the reader because `text` may view it, so it has to live at least as long.
  std::string converted;
  std::string_view text = bytes;
  switch (detect_dxf_bom(bytes)) {
    case DxfBom::Utf8:
      text.remove_prefix(3);
      decoder.fix_utf8();
      // With a byte order mark no scan is filled and `prescanned` stays false; the reader no
      // longer runs over the caller's bytes from their start.
      prescan = nullptr;
      break;
    case DxfBom::Utf16Le:
    case DxfBom::Utf16Be:
      converted = utf16_to_utf8(bytes.substr(2), detect_dxf_bom(bytes) == DxfBom::Utf16Be);
      text = converted;
      decoder.fix_utf8();
      prescan = nullptr;
      break;
    case DxfBom::None: break;
  }
  DxfTextReader reader(text, prescan);
  auto drawing = DxfBuilder<DxfTextReader>(reader, decoder).build();
  // The builder may stop early, at the EOF pair or an error, so the reader is drained whatever the
  // result.
  reader.drain();
  // True even when the drawing failed to build: it tells about the scan, not about the drawing.
  prescanned = prescan != nullptr;
  return drawing;
}

}  // namespace

torvane::expected<DxfDrawing, std::string> load_dxf(std::string_view bytes) {
  bool prescanned = false;
  return load_any(bytes, nullptr, prescanned);
}

torvane::expected<DxfDrawing, std::string> load_dxf(std::string_view bytes, DxfPrescan& prescan,
                                                    bool& prescanned) {
  return load_any(bytes, &prescan, prescanned);
}

}  // namespace torvane::io
