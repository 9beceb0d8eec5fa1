// The drawing as the DXF reader hands it to the importer: header units,
// the entities of the ENTITIES section and the block definitions, each entity
// with its layer, space, visibility and the data of its kind.
#pragma once

#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvane::io {

struct DxfVec3 {
  double x = 0;
  double y = 0;
  double z = 0;
  friend bool operator==(const DxfVec3&, const DxfVec3&) = default;
};

// The default extrusion direction of every entity that has one.
inline constexpr DxfVec3 dxf_default_extrusion{0, 0, 1};

struct DxfArc {
  double cx = 0, cy = 0;          // 10, 20
  double radius = 0;              // 40
  double start_angle = 0;         // 50, degrees
  double end_angle = 0;           // 51, degrees
  DxfVec3 extrusion = dxf_default_extrusion;  // 210, 220, 230
};

struct DxfCircle {
  double cx = 0, cy = 0;  // 10, 20
  double radius = 0;      // 40
  DxfVec3 extrusion = dxf_default_extrusion;
};

struct DxfEllipse {
  double cx = 0, cy = 0;            // 10, 20
  double major_x = 0, major_y = 0;  // 11, 21: major axis from the centre
  double ratio = 1;                 // 40: minor / major
  double start_param = 0;           // 41, radians
  double end_param = 2 * std::numbers::pi;  // 42, radians
  DxfVec3 extrusion = dxf_default_extrusion;
};

struct DxfLine {
  double x1 = 0, y1 = 0;  // 10, 20
  double x2 = 0, y2 = 0;  // 11, 21
};

// A vertex of a LWPOLYLINE (flags unused) or a VERTEX record of a POLYLINE.
struct DxfVertex {
  double x = 0, y = 0;  // 10, 20
  double bulge = 0;     // 42
  int flags = 0;        // 70 of a VERTEX
};

struct DxfLwPolyline {
  std::vector<DxfVertex> vertices;
  int flags = 0;  // 70; 1 = closed
  DxfVec3 extrusion = dxf_default_extrusion;
};

// POLYLINE with its VERTEX records folded in (the SEQEND is consumed).
struct DxfPolyline {
  std::vector<DxfVertex> vertices;
  int flags = 0;  // 70; 1 closed, 8 3D polyline, 16 polygon mesh, 64 polyface mesh
  DxfVec3 extrusion = dxf_default_extrusion;
};

// What a spline given by fit points carries besides its control data.
struct DxfSplineFit {
  std::vector<DxfVec3> points;           // 11, 21, 31
  std::optional<DxfVec3> start_tangent;  // 12, 22, 32
  std::optional<DxfVec3> end_tangent;    // 13, 23, 33
};

struct DxfSpline {
  int degree = 0;                       // 71; 0 when unstated
  int flags = 0;                        // 70; 1 closed, 2 periodic
  std::vector<double> knots;            // 40
  std::vector<double> weights;          // 41
  std::vector<DxfVec3> control_points;  // 10, 20, 30
  // Made at the spline's first fit point or tangent and not changed once
  // read; behind a pointer so that every other entity keeps its room.
  // Copies of the entity share it.
  std::shared_ptr<DxfSplineFit> fit;
};

// A block reference; the ATTRIB records and SEQEND after it are consumed.
struct DxfInsert {
  std::string block_name;      // 2
  double x = 0, y = 0;         // 10, 20
  double x_scale = 1;          // 41
  double y_scale = 1;          // 42
  double rotation = 0;         // 50, degrees
  std::int16_t column_count = 1;  // 70
  std::int16_t row_count = 1;     // 71
  double column_spacing = 0;   // 44
  double row_spacing = 0;      // 45
  DxfVec3 extrusion = dxf_default_extrusion;
};

// Kinds recognised by name only.
struct DxfDimension {};
struct DxfLeader {};
struct DxfMText {};
struct DxfPoint {};
struct DxfSolid {};
struct DxfText {};

// Every other entity, under its type as the file writes it.
struct DxfOther {
  std::string type_name;
};

using DxfKind = std::variant<DxfArc, DxfCircle, DxfEllipse, DxfLine, DxfLwPolyline, DxfPolyline,
                             DxfSpline, DxfInsert, DxfDimension, DxfLeader, DxfMText, DxfPoint,
                             DxfSolid, DxfText, DxfOther>;

struct DxfEntity {
  std::string layer = "0";   // 8
  bool paper_space = false;  // 67 = 1
  bool visible = true;       // false when 60 = 1
  DxfKind kind;
};

struct DxfBlock {
  std::string name;                   // 2
  double base_x = 0, base_y = 0;      // 10, 20
  int flags = 0;                      // 70; 4 = external reference
  std::vector<DxfEntity> entities;
};

struct DxfDrawing {
  int insunits = 0;  // $INSUNITS, 0 when missing or outside 0..24
  std::vector<DxfEntity> entities;
  std::vector<DxfBlock> blocks;
};

// The DXF type name of a kind ("LINE", "INSERT", ...; the written name for
// DxfOther).
std::string_view dxf_type_name(const DxfEntity& entity);

}  // namespace torvane::io
