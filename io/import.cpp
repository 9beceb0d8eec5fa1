/*
 * Turns the bytes of one drawing into finished parts. The name alone picks the reader and the
 * content is not looked at, so plot data under a .dxf name goes to the DXF reader. A reader's
 * drawing moves on to finish_import together with the name and the id source; an error ends the
 * import there.
 */
#include "io/import.hpp"

#include "base/ascii.hpp"
#include "io/dxf_read.hpp"
#include "io/hpgl_read.hpp"
#include "io/svg_read.hpp"

namespace torvane::io {

DrawingReader reader_for_file_name(std::string_view name) {
  const FileNameParts parts = file_stem_and_extension(name);
  if (!parts.extension) return DrawingReader::Dxf;
  const std::string extension = base::ascii_lower(*parts.extension);
  if (extension == "hpgl" || extension == "plt" || extension == "hpg" || extension == "hgl") return DrawingReader::Hpgl;
  if (extension == "svg") return DrawingReader::Svg;
  return DrawingReader::Dxf;
}

expected<ImportResult, ImportError> import_file(std::string_view bytes, std::string_view name,
                                                const ImportOptions& options, const PartIdSource& next_id) {
  expected<ImportedDrawing, ImportError> drawing = [&] {
    switch (reader_for_file_name(name)) {
      case DrawingReader::Hpgl: return read_hpgl(bytes);
      case DrawingReader::Svg: return read_svg(bytes, options);
      case DrawingReader::Dxf: break;
    }
    // Placed after the switch, so the lambda returns a result on every path.
    return read_dxf(bytes, options);
  }();
  if (!drawing) return unexpected(std::move(drawing.error()));
  return finish_import(std::move(*drawing), name, next_id);
}

}  // namespace torvane::io
