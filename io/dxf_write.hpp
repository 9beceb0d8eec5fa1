// Our ASCII DXF writer (AutoCAD 2000 form): a drawing of layers and
// LWPOLYLINE entities in model space, written with the header, tables,
// blocks and objects such a file needs, every number as its shortest
// round-trip text. Pure: the text comes back as bytes, failures as text.
#pragma once

#include <string>
#include <vector>

#include "base/expected.hpp"

namespace torvane::io {

struct DxfWriteLayer {
  std::string name;
  int colour = 7;  // colour number
};

struct DxfWriteVertex {
  double x = 0.0;
  double y = 0.0;
  double bulge = 0.0;
  double start_width = 0.0;
  double end_width = 0.0;
};

struct DxfWriteLwPolyline {
  std::string layer;
  bool closed = false;
  std::vector<DxfWriteVertex> vertices;
};

// A drawing to write. A new one has the version AC1015, millimetres and only
// layer "0".
struct DxfWriteDrawing {
  std::string version = "AC1015";
  int insunits = 4;  // $INSUNITS: 1 inches, 4 millimetres
  std::vector<DxfWriteLayer> layers;
  std::vector<DxfWriteLwPolyline> entities;
};

// The drawing as ASCII DXF text (CR LF free, one group value a line). Fails
// with a text when the version is not AC1015, a layer name is one DXF does
// not allow or repeats, a colour is outside 1..255, an entity names a layer
// the drawing lacks or a number is not finite.
torvane::expected<std::string, std::string> write_dxf(const DxfWriteDrawing& drawing);

}  // namespace torvane::io
