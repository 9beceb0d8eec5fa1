// Loads a DXF drawing from the bytes of a file: text DXF (any byte-order
// mark, UTF-8 or an old code page), binary DXF or DXB, into a DxfDrawing.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "io/dxf_model.hpp"
#include "io/dxf_prescan.hpp"

namespace torvane::io {

// The whole file as read from disk. The error says what is wrong and where
// ("line 1234: group code 'abc' is not a number"). Throws nothing but
// std::bad_alloc.
torvane::expected<DxfDrawing, std::string> load_dxf(std::string_view bytes);

// The same, making the raw prescans in the same pass over the lines of a
// text DXF: the prescan sees every pair, those after the point where
// loading stopped included. Answers whether it fed the prescan: not for a
// binary DXF, a DXB, or a text with a byte-order mark (whose prescans read
// the bytes as they are).
torvane::expected<DxfDrawing, std::string> load_dxf(std::string_view bytes, DxfPrescan& prescan,
                                                    bool& prescanned);

}  // namespace torvane::io
