// The program's icon as PNG files of several sizes, made at build time from
// app/desktop/torvane.svg and carried in the program for its window.
#pragma once

#include <span>
#include <string_view>

namespace torvane::app {

std::span<const std::string_view> program_icons();

}  // namespace torvane::app
