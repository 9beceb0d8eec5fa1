// The program's version as built, shown in the start-up log line, the
// diagnostics text and the bootstrap answer.
#pragma once

#include <string_view>

namespace torvane::app {

std::string_view app_version();

}  // namespace torvane::app
