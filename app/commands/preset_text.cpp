#include "app/commands/preset_text.hpp"

#include "core/preset/preset_json.hpp"

namespace torvane::app {

// The preset store reads its files by the same rules: one routine serves both.
expected<core::ProcessPreset, core::SettingsLoadError> read_preset_text(std::string_view text) {
  return core::load_preset_text(text);
}

}  // namespace torvane::app
