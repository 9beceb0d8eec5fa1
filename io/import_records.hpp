// The records every drawing import shares: the options the caller decides,
// what a reader returns, the finished result and the errors of files that
// cannot be read, with the drawing units, their factors and the file's
// SHA-256 fingerprint.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/machine/machine.hpp"
#include "geometry/issue.hpp"
#include "geometry/part.hpp"
#include "io/layers.hpp"
#include "kernel/pline.hpp"

namespace torvane::io {

// Millimetres per unit of a drawing unit.
double mm_per_unit(geometry::Units units);

// The unit's name in the units message ("inches", "feet", "millimeters", ...).
std::string_view units_message_name(geometry::Units units);

// What the caller decides for one import.
struct ImportOptions {
  std::vector<std::string> ignore_layers;
  std::vector<std::string> mark_layers;
  std::vector<MilledLayerRule> milled_layers;
  // Layer names are also read as feature layers by their words, and layers
  // that start like one but are not read as one are reported.
  bool classify_by_name = false;
  // The unit of a file that states none (the DXF reader alone uses it).
  geometry::Units fallback_units = geometry::Units::in;

  friend bool operator==(const ImportOptions&, const ImportOptions&) = default;
};

// The geometry of one feature layer as read, in millimetres.
struct FeatureLayer {
  std::optional<double> depth_mm;  // none when the rule gives no depth
  std::string layer;               // the name exactly as written in the file
  std::vector<kernel::Pline> contours;
  bool has_unread_text = false;
  geometry::FeatureKind kind = geometry::FeatureKind::Pocket;

  friend bool operator==(const FeatureLayer&, const FeatureLayer&) = default;
};

// What every reader returns, in millimetres, before healing.
struct ImportedDrawing {
  std::string sha256;                  // file_fingerprint of the bytes
  std::vector<kernel::Pline> contours; // cut layers, closed or open
  std::vector<kernel::Pline> marks;    // mark layers
  std::vector<FeatureLayer> features;  // in the order the layers were first met
  std::vector<geometry::Issue> issues; // the reader's own findings
  geometry::Units units_used = geometry::Units::mm;
  std::optional<geometry::Units> units_detected;
  // What the reader read: the ENTITIES section's entities of a DXF, the
  // paths of an SVG, the instructions of a plot.
  std::size_t entities = 0;

  friend bool operator==(const ImportedDrawing&, const ImportedDrawing&) = default;
};

// A finished import.
struct ImportResult {
  std::vector<geometry::Part> parts;
  std::vector<geometry::Issue> issues;  // the reader's first, then the finishing step's
  geometry::Units units_used = geometry::Units::mm;
  std::optional<geometry::Units> units_detected;
  std::size_t entities = 0;  // the reader's count (ImportedDrawing)
};

// Why a file cannot be read at all.
struct ImportError {
  struct Dxf {  // the DXF reader's own error text
    std::string error;
    friend bool operator==(const Dxf&, const Dxf&) = default;
  };
  struct DxfDamaged {  // a fixed detail text
    std::string detail;
    friend bool operator==(const DxfDamaged&, const DxfDamaged&) = default;
  };
  struct DxfReaderFailed {  // a failure inside the DXF reader, caught
    friend bool operator==(const DxfReaderFailed&, const DxfReaderFailed&) = default;
  };
  struct Svg {
    std::string detail;
    friend bool operator==(const Svg&, const Svg&) = default;
  };
  struct Hpgl {
    std::string detail;
    friend bool operator==(const Hpgl&, const Hpgl&) = default;
  };
  std::variant<Dxf, DxfDamaged, DxfReaderFailed, Svg, Hpgl> value;

  friend bool operator==(const ImportError&, const ImportError&) = default;
};

// The text shown after the file's name and ": ".
std::string import_error_text(const ImportError& error);

// The options with no machine set up: DIM, TEXT, NOTES ignored; MARK, ETCH
// marked; no milled layers; names not read; inches as fallback.
ImportOptions default_import_layers();

// The options from the machine in use: its ignore and mark lists, and its
// milled layers with reading by name on a Mill only.
ImportOptions import_layer_options_from_machine(const core::MachineProfile& machine);

// Appends each byte as two lower-case hexadecimal digits, high digit first.
void hex_encode(std::span<const std::byte> bytes, std::string& out);
void hex_encode(std::string_view bytes, std::string& out);

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string file_fingerprint(std::string_view bytes);

}  // namespace torvane::io
