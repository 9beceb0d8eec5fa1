// The preset the sync tests exchange: the plasma fixture of the preset tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/preset/preset_json.hpp"

namespace torvane::core::testing {

inline ProcessPreset fixture_preset() {
  std::ifstream in(std::filesystem::path(TORVANE_TEST_DATA) / "presets" / "plasma-6mm.json", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return *load_preset_text(s.str());
}

}  // namespace torvane::core::testing
