// The DXF reader of the drawing import: text DXF, binary DXF and DXB bytes
// to the reader's ImportedDrawing in millimetres, with the entities it left
// out counted and reported by the names the file gives them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "io/dxf_blocks.hpp"
#include "io/dxf_convert.hpp"
#include "io/dxf_model.hpp"
#include "io/import_records.hpp"

namespace torvane::io {

// Safety limits of one read. Not a rule of the drawing format: the reader
// takes outside bytes, and the copy budget of block expansion bounds copies,
// not geometry, so a small hostile file could still ask for billions of
// vertices (an ellipse that never fits, many copies of a long polyline).
// Past `max_vertices` output vertices, shared by every entity and every
// block copy, the read fails as damaged. No real drawing comes near it;
// tests lower it. The copy budget of block expansion is kept as it is;
// only the fuzz target lowers it, to keep each input quick.
struct DxfReadLimits {
  std::size_t max_vertices = dxf_vertex_budget;
  std::size_t copy_budget = insert_copy_budget;
};

// The whole file as read from disk. Fails with DxfDamaged (a block that
// never ends, too much geometry), Dxf (the loader's error) or
// DxfReaderFailed (the loader broke down).
torvane::expected<ImportedDrawing, ImportError> read_dxf(std::string_view bytes,
                                                         const ImportOptions& options,
                                                         const DxfReadLimits& limits = {});

// The loader read_dxf calls; tests hand in one that misbehaves.
using DxfLoader = torvane::expected<DxfDrawing, std::string> (*)(std::string_view bytes);

torvane::expected<ImportedDrawing, ImportError> read_dxf_with_loader(std::string_view bytes,
                                                                     const ImportOptions& options,
                                                                     const DxfReadLimits& limits,
                                                                     DxfLoader loader);

// One FeatureLayer per group, in order, the depth turned into millimetres
// (a bare number by k, the drawing's millimetres per unit).
std::vector<FeatureLayer> resolve_feature_depths(const std::vector<FeatureLayerGroup>& groups,
                                                 double k);

}  // namespace torvane::io
