// SheetCAM tools turned into plasma presets for the machine in use: each tool
// becomes a preset (new, or replacing the kept preset that cuts the same), the
// values the user still has to give, or the reason it cannot come in.
//
// Unlike a plain same-cut search, one call never lets two tools take over the
// same kept preset: "1/4 Steel 65a" and "6.35mm steel 65a" have different id
// bases but both lie within 0.05 mm of a kept 6.33 mm preset, and saving both
// would write one file over the other. The second tool that finds a kept
// preset another tool already claimed is reported as a duplicate of it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "core/files/ids.hpp"
#include "core/preset/preset.hpp"
#include "core/preset/preset_json.hpp"
#include "setup/sheetcam_tools.hpp"
#include "setup/tool_names.hpp"

namespace torvane::setup {

// The user's values for what a tool table lacks.
struct ImportFill {
  std::optional<double> part_spacing_mm;
  std::optional<double> pierce_delay_s;
  std::optional<double> edge_margin_mm;
  std::optional<core::Lead> lead_in;
};

// A value a row still needs from the user.
enum class FillNeed : std::uint8_t {
  LeadIn,
  PierceDelay,
  PartSpacing,
  EdgeMargin,
};
constexpr std::array<std::string_view, 4> enum_names(FillNeed) {
  return {"LeadIn", "PierceDelay", "PartSpacing", "EdgeMargin"};
}

// One row per tool: exactly one of `preset`, a non-empty `needs`, `problem`.
struct ToolLibraryRow {
  std::string tool_name;
  std::optional<std::uint32_t> tool_number;
  std::optional<core::ProcessPreset> preset;
  std::optional<std::string> replaces;  // the kept preset's name, also with needs
  bool kept_lead_in = false;            // a preset whose lead-in the tool did not give
  std::vector<FillNeed> needs;
  std::optional<std::string> problem;
};

template <class V>
void fields(V& v, ToolLibraryRow& r) {
  v.record("ToolLibraryRow", base::json::refuse_unknown);
  v("tool_name", r.tool_name);
  v("tool_number", r.tool_number);
  v("preset", r.preset);
  v("replaces", r.replaces);
  v("kept_lead_in", r.kept_lead_in);
  v("needs", r.needs);
  v("problem", r.problem);
}

// The outcome of one tool. The replaced preset points into the kept presets.
struct ImportedPreset {
  core::ProcessPreset preset;
  const core::ProcessPreset* replaced = nullptr;
};
struct FillNeeded {
  std::vector<FillNeed> needs;
  const core::ProcessPreset* replaced = nullptr;
};
struct ToolProblem {
  std::string text;
};
using ToolOutcome = std::variant<ImportedPreset, FillNeeded, ToolProblem>;

// What one call has handed out so far: id base → the first tool that gave it,
// and kept preset id → the tool that claimed it for replacement.
struct ToolTableSeen {
  std::map<std::string, std::string, std::less<>> id_bases;
  std::map<std::string, std::string, std::less<>> claimed_presets;
};

// One row per tool, in tool order. Fails only when a draw for a new id fails.
torvane::expected<std::vector<ToolLibraryRow>, base::Error> read_sheetcam_tool_table(
    std::span<const SheetCamTool> tools, std::span<const core::ProcessPreset> kept, const ImportFill& fill,
    std::string_view machine_id, const core::IdRandomSource& random = core::random_uuid_value);

torvane::expected<ToolOutcome, base::Error> sheetcam_tool_to_preset(const SheetCamTool& tool,
                                                                    std::span<const core::ProcessPreset> kept,
                                                                    const ImportFill& fill,
                                                                    std::string_view machine_id, ToolTableSeen& seen,
                                                                    const core::IdRandomSource& random);

// "{code}-{thickness id}-{amps}a": one cut, and the start of a new id.
std::string preset_id_base(ToolMaterial material, const ToolThickness& thickness, std::uint16_t amps);

// The kept preset of the machine that the tool replaces: the one with the id
// base as its id, else the first Plasma preset cutting the same material and
// amps within 0.05 mm of the thickness; null for a new preset.
const core::ProcessPreset* find_preset_to_replace(std::span<const core::ProcessPreset> kept,
                                                  std::string_view machine_id, std::string_view id_base,
                                                  ToolMaterial material, double thickness_mm, std::uint16_t amps);

// The replaced preset's id, or a new one from the id base free among the kept
// presets (drawn afresh on every call).
torvane::expected<std::string, base::Error> imported_preset_id(const core::ProcessPreset* replaced,
                                                               std::span<const core::ProcessPreset> kept,
                                                               std::string_view id_base,
                                                               const core::IdRandomSource& random);

}  // namespace torvane::setup
