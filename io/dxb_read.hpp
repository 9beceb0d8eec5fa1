// DXB, the binary drawing-interchange format of plotter output: a header
// "AutoCAD DXB 1.0\r\n\x1a\0" then records, each a type byte and its data.
//
// Data types: w is a 16-bit integer; n a coordinate, a 16-bit integer times
// the scale factor in integer mode or an 8-byte double in float mode; a an
// angle in degrees, a 32-bit integer of millionths of a degree in integer
// mode or an 8-byte double; u a bulge, a 32-bit integer of 2^-24 units in
// integer mode or an 8-byte double; f an 8-byte double; strings end in NUL.
// All numbers are little-endian.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "io/dxf_model.hpp"

namespace torvane::io {

inline constexpr std::string_view dxb_header{"AutoCAD DXB 1.0\r\n\x1a\0", 19};

// Record types.
enum class DxbRecord : unsigned char {
  Line = 1,             // n fromx fromy tox toy
  Point = 2,            // n x y
  Circle = 3,           // n cx cy radius
  Arc = 8,              // n cx cy radius, a start end
  Trace = 9,            // n x1 y1 .. x4 y4
  Solid = 11,           // n x1 y1 .. x4 y4
  Seqend = 17,          // ends the polyline
  Polyline = 19,        // w closure flag
  Vertex = 20,          // n x y
  Line3d = 21,          // n fromx fromy fromz tox toy toz
  Face3d = 22,          // n x1 y1 z1 .. x4 y4 z4
  ScaleFactor = 128,    // f
  NewLayer = 129,       // string
  LineExtension = 130,  // n tox toy: a line from the end of the last one
  TraceExtension = 131, // n x3 y3 x4 y4
  BlockBase = 132,      // n x y (read and ignored)
  Bulge = 133,          // u: bulge of the last vertex
  Width = 134,          // n start end (read and ignored)
  NumberMode = 135,     // w: 0 integer, 1 float
  NewColor = 136,       // w (read and ignored)
  LineExtension3d = 137 // n tox toy toz
};

// The whole file, header included. Entities get the current layer ("0" at
// first); solids become SOLID, traces and 3D faces become Other. A zero type
// byte ends the data. An unknown record is an error naming it and its byte
// offset.
torvane::expected<DxfDrawing, std::string> read_dxb(std::string_view bytes);

}  // namespace torvane::io
