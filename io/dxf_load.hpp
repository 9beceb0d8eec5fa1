// Loads a DXF drawing from the bytes of a file: text DXF (any byte-order
// mark, UTF-8 or an old code page), binary DXF or DXB, into a DxfDrawing.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "io/dxf_model.hpp"

namespace torvane::io {

// The whole file as read from disk. The error says what is wrong and where
// ("line 1234: group code 'abc' is not a number"). Throws nothing but
// std::bad_alloc.
torvane::expected<DxfDrawing, std::string> load_dxf(std::string_view bytes);

}  // namespace torvane::io
