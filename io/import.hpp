// The one import call per drawing file: the reader chosen by the name's
// extension (HPGL, SVG, else DXF), then the finishing step that makes parts.
#pragma once

#include <string_view>

#include "base/expected.hpp"
#include "io/finish_import.hpp"
#include "io/import_records.hpp"

namespace torvane::io {

enum class DrawingReader { Dxf, Svg, Hpgl };

// By the ASCII-lower-cased extension of the name's last component: "hpgl",
// "plt", "hpg" and "hgl" are plots, "svg" is SVG, anything else DXF.
DrawingReader reader_for_file_name(std::string_view name);

// Plot files are read without the options: they have no layers. A reader's
// error is returned as it is and the finishing step is not run.
expected<ImportResult, ImportError> import_file(std::string_view bytes, std::string_view name,
                                                const ImportOptions& options,
                                                const PartIdSource& next_id = random_part_id);

}  // namespace torvane::io
