// The HPGL plot reader: the pen moves, arcs, circles and edge rectangles of a
// plotter file become open polylines in millimetres; labels and comments are
// skipped, fills and encoded polylines named in one warning, and a file that
// scales to user units is refused.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "io/import_records.hpp"
#include "kernel/pline.hpp"

namespace torvane::io {

// The pen and what it has drawn so far, in plotter units (40 to the mm).
struct PlotterState {
  kernel::P pen{0.0, 0.0};
  bool pen_down = false;
  bool absolute = true;
  std::vector<kernel::PlineVertex> run;  // the line being drawn
  std::vector<kernel::Pline> finished;   // in millimetres
  std::vector<std::string> unsupported;  // mnemonics, each once, in the order met
};

// Moves the pen along the arc about `centre` by `sweep` radians (positive
// counter-clockwise), drawing it when the pen is down.
void split_arc(PlotterState& state, kernel::P centre, double sweep);

// Ends the current run: two or more vertices become a finished polyline.
void flush_pen_run(PlotterState& state);

// Reads a whole plot file. `commands_read`, when given, receives the number
// of instructions the file held (labels and comments included).
expected<ImportedDrawing, ImportError> read_hpgl(std::string_view bytes, std::size_t* commands_read = nullptr);

}  // namespace torvane::io
