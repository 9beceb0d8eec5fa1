/*
 * Turns the bytes of a DXB file into a drawing in one pass. After the header check, read() takes a
 * type byte at a time and record() consumes that record's data, so each case must read exactly the
 * bytes its record holds or the next type byte is misread. Scale, number mode, layer, last line
 * end and open polyline carry over from record to record. The first error is kept, ends the loop
 * and is returned in place of the drawing.
 */
#include "io/dxb_read.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "io/dxf_text.hpp"

namespace torvane::io {

namespace {

class DxbReader {
 public:
  // The position starts behind the header before anything has checked that the header is there, so
  // read() must compare it first: in a shorter input the unsigned size minus position would wrap.
  // The reader only views the bytes, which must outlive it.
  explicit DxbReader(std::string_view bytes) : data_(bytes), pos_(dxb_header.size()) {}

  torvane::expected<DxfDrawing, std::string> read() {
    if (!data_.starts_with(dxb_header))
      return torvane::unexpected(std::string("the DXB header is damaged"));
    while (pos_ < data_.size() && error_.empty()) {
      record_start_ = pos_;
      // The cast matters for types from 128 up, which a signed char would turn negative.
      auto type = static_cast<unsigned char>(data_[pos_++]);
      if (type == 0) break;
      record(type);
    }
    if (!error_.empty()) return torvane::unexpected(std::move(error_));
    return std::move(drawing_);
  }

 private:
  // Too few bytes left sets the error, leaves the position alone and yields nothing. The helpers
  // below then return 0, so callers check error_ before they store what they read.
  template <class T>
  std::optional<T> raw() {
    if (data_.size() - pos_ < sizeof(T)) {
      if (error_.empty())
        error_ = fmt::format("byte {}: DXB record {} runs past the end of the file", record_start_,
                             static_cast<unsigned>(static_cast<unsigned char>(data_[record_start_])));
      return std::nullopt;
    }
    T v;
    std::memcpy(&v, data_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }

  double word() { return raw<std::int16_t>().value_or(0); }
  // Only integer mode applies the scale: a stored 250 with scale 0.5 reads as 125.
  double number() {
    if (float_mode_) return raw<double>().value_or(0);
    return raw<std::int16_t>().value_or(0) * scale_;
  }
  double angle() {
    if (float_mode_) return raw<double>().value_or(0);
    return raw<std::int32_t>().value_or(0) / 1e6;
  }
  // The divisor is 2^24, so a stored 8388608 is a bulge of 0.5.
  double bulge() {
    if (float_mode_) return raw<double>().value_or(0);
    return raw<std::int32_t>().value_or(0) / 16777216.0;
  }
  // Reads values only to move past them; their size depends on the number mode.
  void numbers(int n) {
    for (int i = 0; i < n; ++i) number();
  }

  void add(DxfKind kind) {
    DxfEntity e;
    e.layer = layer_;
    e.kind = std::move(kind);
    drawing_.entities.push_back(std::move(e));
  }

  // Plain lines and extensions both end here, so each extension can continue from the one before.
  // Other entities leave the last end as it is.
  void add_line(double x1, double y1, double x2, double y2) {
    if (!error_.empty()) return;
    add(DxfLine{x1, y1, x2, y2});
    last_end_ = {x2, y2};
  }

  // The pointer holds only until the next add(), which may reallocate the entities.
  DxfPolyline* open_polyline() {
    if (!polyline_) return nullptr;
    return &std::get<DxfPolyline>(drawing_.entities[*polyline_].kind);
  }

  void record(unsigned char type) {
    switch (static_cast<DxbRecord>(type)) {
      case DxbRecord::Line: {
        // Declarators are evaluated left to right, which keeps the reads in file order; as
        // arguments of one call their order would be unspecified.
        double x1 = number(), y1 = number(), x2 = number(), y2 = number();
        add_line(x1, y1, x2, y2);
        break;
      }
      case DxbRecord::Line3d: {
        double x1 = number(), y1 = number();
        number();
        double x2 = number(), y2 = number();
        number();
        add_line(x1, y1, x2, y2);
        break;
      }
      case DxbRecord::LineExtension:
      case DxbRecord::LineExtension3d: {
        double x = number(), y = number();
        if (static_cast<DxbRecord>(type) == DxbRecord::LineExtension3d) number();
        if (!last_end_) {
          fail("a line extension without a line before it");
          return;
        }
        add_line(last_end_->first, last_end_->second, x, y);
        break;
      }
      case DxbRecord::Point:
        numbers(2);
        if (error_.empty()) add(DxfPoint{});
        break;
      case DxbRecord::Circle: {
        DxfCircle c;
        c.cx = number(), c.cy = number(), c.radius = number();
        if (error_.empty()) add(c);
        break;
      }
      case DxbRecord::Arc: {
        DxfArc a;
        a.cx = number(), a.cy = number(), a.radius = number();
        a.start_angle = angle(), a.end_angle = angle();
        if (error_.empty()) add(a);
        break;
      }
      case DxbRecord::Solid:
        numbers(8);
        if (error_.empty()) add(DxfSolid{});
        break;
      case DxbRecord::Trace:
        numbers(8);
        if (error_.empty()) add(DxfOther{"TRACE"});
        break;
      case DxbRecord::TraceExtension:
        numbers(4);
        if (error_.empty()) add(DxfOther{"TRACE"});
        break;
      case DxbRecord::Face3d:
        numbers(12);
        if (error_.empty()) add(DxfOther{"3DFACE"});
        break;
      case DxbRecord::Polyline: {
        double flag = word();
        if (!error_.empty()) return;
        DxfPolyline pl;
        // Just the lowest bit, the closure flag, is kept.
        pl.flags = static_cast<int>(flag) & 1;
        add(std::move(pl));
        polyline_ = drawing_.entities.size() - 1;
        break;
      }
      case DxbRecord::Vertex: {
        double x = number(), y = number();
        if (!error_.empty()) return;
        DxfPolyline* pl = open_polyline();
        if (!pl) {
          fail("a vertex outside a polyline");
          return;
        }
        pl->vertices.push_back(DxfVertex{x, y, 0, 0});
        break;
      }
      case DxbRecord::Bulge: {
        double b = bulge();
        if (!error_.empty()) return;
        DxfPolyline* pl = open_polyline();
        if (!pl || pl->vertices.empty()) {
          fail("a bulge without a vertex before it");
          return;
        }
        pl->vertices.back().bulge = b;
        break;
      }
      case DxbRecord::Seqend:
        polyline_.reset();
        break;
      case DxbRecord::ScaleFactor:
        // Always an 8-byte double, whatever the number mode, and it affects only the coordinates
        // that follow.
        scale_ = raw<double>().value_or(1);
        break;
      case DxbRecord::NewLayer: {
        const void* nul = std::memchr(data_.data() + pos_, '\0', data_.size() - pos_);
        if (!nul) {
          fail("a layer name that runs past the end of the file");
          return;
        }
        std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nul) - (data_.data() + pos_));
        layer_ = decoder_.decode(data_.substr(pos_, n));
        // Steps over the name and its NUL: for "WALL" n is 4 and the position moves by 5.
        pos_ += n + 1;
        break;
      }
      case DxbRecord::NumberMode:
        float_mode_ = word() != 0;
        break;
      case DxbRecord::NewColor:
        word();
        break;
      case DxbRecord::BlockBase:
      case DxbRecord::Width:
        numbers(2);
        break;
      default:
        // Without a known type the record's length is unknown too, so it cannot be skipped.
        error_ = fmt::format("byte {}: unknown DXB record type {}", record_start_, static_cast<unsigned>(type));
        break;
    }
  }

  void fail(std::string_view what) {
    if (error_.empty()) error_ = fmt::format("byte {}: {}", record_start_, what);
  }

  std::string_view data_;
  std::size_t pos_;
  std::size_t record_start_ = 0;
  bool float_mode_ = false;
  double scale_ = 1;
  std::string layer_ = "0";
  std::optional<std::pair<double, double>> last_end_;
  // An index into the drawing's entities, not a pointer, so it survives growth of the list. Set by
  // a polyline record and cleared by Seqend.
  std::optional<std::size_t> polyline_;
  DxfTextDecoder decoder_;  // layer names: windows-1252, as files without a BOM
  DxfDrawing drawing_;
  std::string error_;
};

}  // namespace

torvane::expected<DxfDrawing, std::string> read_dxb(std::string_view bytes) {
  return DxbReader(bytes).read();
}

}  // namespace torvane::io
