/*
 * Turns SheetCAM tools into table rows, each ending as a finished preset, a list of values still
 * needed, or a problem text. A tool passes a chain of checks that stops at the first failure: its
 * kind, the facts in its name, kerf and feed, duplicates, filled values and validation. The tools
 * are handled in order and share one ToolTableSeen, so an earlier tool wins over a later one for
 * the same cut. Pointers to replaced presets refer to the caller's kept span, which must stay
 * unchanged until the rows are built.
 */
#include "setup/sheetcam_presets.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/stock/cost_quote.hpp"
#include "core/files/errors.hpp"
#include "core/preset/preset_store.hpp"
#include "core/preset/preset_validate.hpp"

namespace torvane::setup {
namespace {

// Steps 1 and 2: the tool's kind, then its first unreadable value.
std::optional<std::string> kind_or_value_problem(const SheetCamTool& tool) {
  // The kind goes first, so a marker with unreadable values is reported as a marker. Of several
  // unreadable values only the first is told.
  if (tool.kind == SheetCamToolKind::Marker) return "Marker tools aren't supported yet.";
  if (tool.kind == SheetCamToolKind::Other) return "Only plasma tools can become presets.";
  if (!tool.problems.empty()) return tool.problems.front();
  return std::nullopt;
}

// sheetcam_tool_to_preset rejects a gauge error and then any missing fact, which is why the later
// steps dereference the three optionals without testing them.
struct NameFacts {
  std::optional<ToolMaterial> material;
  std::optional<ToolThickness> thickness;
  std::optional<std::uint16_t> amps;
  std::optional<std::string> gauge_error;  // only when a material was found
};

// Steps 3 and 4: the cut chart's facts from the name. Without a material a
// gauge error counts as no thickness, since the steel table was only a guess.
NameFacts read_name_facts(std::string_view name) {
  const auto words = core::collect_material_words(name);
  NameFacts f;
  f.material = material_from_words(words);
  // Mild steel stands in when no material was found, so that a gauge can still be looked up. If
  // that lookup fails, the thickness stays empty, and a name that gives only amps is reported as
  // lacking "material or thickness".
  auto thickness = thickness_from_words(words, f.material.value_or(ToolMaterial::MildSteel));
  if (thickness) {
    f.thickness = std::move(*thickness);
  } else if (f.material) {
    f.gauge_error = std::move(thickness.error());
  }
  f.amps = amps_from_words(words);
  return f;
}

// Step 5: "material", "thickness", "amps" as "x", "x or y" or "x, y or z".
std::optional<std::string> missing_parts_problem(const NameFacts& f) {
  // Filled in a fixed order, so the sentence reads the same way each time: without material and
  // amps the list is "material or amps".
  std::vector<std::string_view> missing;
  if (!f.material) missing.push_back("material");
  if (!f.thickness) missing.push_back("thickness");
  if (!f.amps) missing.push_back("amps");
  if (missing.empty()) return std::nullopt;
  std::string list;
  if (missing.size() == 1) {
    list = missing[0];
  } else if (missing.size() == 2) {
    list = fmt::format("{} or {}", missing[0], missing[1]);
  } else {
    list = fmt::format("{}, {} or {}", missing[0], missing[1], missing[2]);
  }
  return fmt::format(
      "The name doesn't give the {}. Name it like \"1/4 Steel Plasma 65a\" in SheetCAM, or add the preset by hand.",
      list);
}

// Step 6.
std::optional<std::string> kerf_and_feed_problem(const SheetCamTool& tool) {
  // One missing value is enough to stop the tool. Neither is taken from a replaced preset or from
  // the user's fill, so this can't become a FillNeeded.
  if (!tool.kerf_mm || !tool.feed_mm_min) return "It has no kerf width or feed rate.";
  return std::nullopt;
}

std::string duplicate_text(std::string_view first_tool) {
  return fmt::format("Same material, thickness and amps as {}, so only that one comes in.", first_tool);
}

// Step 7: the first tool of an id base enters the table; later ones are
// duplicates of it.
std::optional<std::string> duplicate_problem(const std::string& id_base, const SheetCamTool& tool,
                                             ToolTableSeen& seen) {
  // try_emplace leaves an existing entry alone, so a third tool with the same id base is also
  // pointed to the first one. The entry is made before the values are filled, so a tool that ends
  // in FillNeeded holds its id base too.
  const auto [it, inserted] = seen.id_bases.try_emplace(id_base, tool.name);
  if (!inserted) return duplicate_text(it->second);
  return std::nullopt;
}

// Step 8's guard: a kept preset is taken over by one tool per call.
std::optional<std::string> claimed_problem(const core::ProcessPreset* replaced, const SheetCamTool& tool,
                                           ToolTableSeen& seen) {
  // A new preset takes nothing over and so claims nothing. Claims go by the kept preset's id,
  // which catches two tools whose id bases differ.
  if (!replaced) return std::nullopt;
  const auto [it, inserted] = seen.claimed_presets.try_emplace(replaced->id, tool.name);
  if (!inserted) return duplicate_text(it->second);
  return std::nullopt;
}

// A kept preset's lead-in counts only when it is a lead at all: the preset
// record always holds one, and a length of 0 stands for none.
std::optional<core::Lead> kept_lead_in(const core::ProcessPreset& p) {
  if (p.lead_in.length_mm > 0) return p.lead_in;
  return std::nullopt;
}

// A member left empty means that no source had the value. needs() must be empty before
// build_imported_preset may run, because that dereferences all four.
struct FilledValues {
  std::optional<core::Lead> lead_in;
  std::optional<double> pierce_delay_s;
  std::optional<double> part_spacing_mm;
  std::optional<double> edge_margin_mm;

  std::vector<FillNeed> needs() const {
    std::vector<FillNeed> n;
    if (!lead_in) n.push_back(FillNeed::LeadIn);
    if (!pierce_delay_s) n.push_back(FillNeed::PierceDelay);
    if (!part_spacing_mm) n.push_back(FillNeed::PartSpacing);
    if (!edge_margin_mm) n.push_back(FillNeed::EdgeMargin);
    return n;
  }
};

// Step 9: the tool first, then the replaced preset, then the user's fill.
FilledValues fill_missing_values(const SheetCamTool& tool, const core::ProcessPreset* replaced,
                                 const ImportFill& fill) {
  FilledValues v;
  v.lead_in = tool.lead_in;
  // Each source is asked only while the value is still empty, so the order of these lines is the
  // precedence. A pierce delay of 0 from the tool counts as given and is kept.
  if (!v.lead_in && replaced) v.lead_in = kept_lead_in(*replaced);
  if (!v.lead_in) v.lead_in = fill.lead_in;
  v.pierce_delay_s = tool.pierce_delay_s;
  if (!v.pierce_delay_s && replaced) v.pierce_delay_s = replaced->pierce_delay_s;
  if (!v.pierce_delay_s) v.pierce_delay_s = fill.pierce_delay_s;
  // No tool value is consulted for these two. A replaced preset supplies both outright, even if
  // the user's fill has them, so they can be needed only for a new preset.
  v.part_spacing_mm = replaced ? std::optional<double>(replaced->part_spacing_mm) : fill.part_spacing_mm;
  v.edge_margin_mm = replaced ? std::optional<double>(replaced->edge_margin_mm) : fill.edge_margin_mm;
  return v;
}

// The member pointer lets one function serve the pierce height, cut height and plunge rate. The
// result may be empty, which these optional preset fields accept, so a missing one is not asked of
// the user.
std::optional<double> first_of(std::optional<double> tool_value, const core::ProcessPreset* replaced,
                               std::optional<double> core::ProcessPreset::*field) {
  if (tool_value || !replaced) return tool_value;
  return replaced->*field;
}

// Step 11: a new preset, or the replaced one's own settings kept where the
// file has nothing to say about them.
core::ProcessPreset build_imported_preset(const SheetCamTool& tool, const NameFacts& f, const FilledValues& v,
                                          const core::ProcessPreset* replaced, std::string id,
                                          std::string_view machine_id) {
  // The dereferences from here on rely on the caller having passed the name, kerf, feed and needs
  // checks first.
  const ToolMaterialTexts& texts = material_texts(*f.material);
  core::ProcessPreset p;
  p.schema = 3;
  p.id = std::move(id);
  p.machine_id = std::string(machine_id);
  // Built from the facts found, also when replacing, so the kept preset's own name is not carried
  // over. A display text of "6 mm", a name word "Steel" and 65 amps would give "6 mm Steel, 65 A".
  p.name = fmt::format("{} {}, {} A", f.thickness->display, texts.name_word, *f.amps);
  p.process = core::Process::Plasma;
  p.material = std::string(texts.preset_material);
  p.thickness_mm = f.thickness->millimetres;
  p.amps = *f.amps;
  p.kerf_mm = *tool.kerf_mm;
  p.feed_mm_min = *tool.feed_mm_min;
  p.pierce_delay_s = *v.pierce_delay_s;
  p.pierce_height_mm = first_of(tool.pierce_height_mm, replaced, &core::ProcessPreset::pierce_height_mm);
  p.cut_height_mm = first_of(tool.cut_height_mm, replaced, &core::ProcessPreset::cut_height_mm);
  p.plunge_mm_min = first_of(tool.plunge_mm_min, replaced, &core::ProcessPreset::plunge_mm_min);
  p.lead_in = *v.lead_in;
  // Raises the spacing to at least the kerf width: 1.0 mm with a 1.5 mm kerf becomes 1.5 mm. The
  // kerf may come from the tool while the spacing comes from an older preset, so the two need not
  // fit each other.
  p.part_spacing_mm = std::max(*v.part_spacing_mm, p.kerf_mm);
  p.edge_margin_mm = *v.edge_margin_mm;
  if (replaced) {
    // Nothing in the tool feeds these, so replacing a preset must copy them or the user's settings
    // would be lost.
    p.thc_volts = replaced->thc_volts;
    p.lead_out = replaced->lead_out;
    p.small_holes = replaced->small_holes;
    p.overcut_mm = replaced->overcut_mm;
    p.chain_blocks = replaced->chain_blocks;
    p.note = replaced->note;
    p.bevel = replaced->bevel;
  } else {
    p.overcut_mm = 0;
    p.chain_blocks = true;
  }
  return p;
}

// Step 12: the validation's sentences, field names dropped.
std::optional<std::string> validation_problem(const core::ProcessPreset& p) {
  const auto problems = core::validate_process_preset(p);
  if (problems.problems.empty()) return std::nullopt;
  return core::join_field_problems(problems);
}

// Takes the outcome by value so that its preset, needs or text can be moved into the row.
ToolLibraryRow row_of(const SheetCamTool& tool, ToolOutcome outcome) {
  ToolLibraryRow row;
  row.tool_name = tool.name;
  row.tool_number = tool.tool_number;
  if (auto* made = std::get_if<ImportedPreset>(&outcome)) {
    // The name is copied, so the finished row doesn't depend on the kept presets.
    if (made->replaced) row.replaces = made->replaced->name;
    // True whenever the tool itself had no lead-in, whether the one used came from the replaced
    // preset or from the user's fill.
    row.kept_lead_in = !tool.lead_in.has_value();
    row.preset = std::move(made->preset);
  } else if (auto* needs = std::get_if<FillNeeded>(&outcome)) {
    if (needs->replaced) row.replaces = needs->replaced->name;
    row.needs = std::move(needs->needs);
  } else {
    // std::get can't throw here, since the two other alternatives have been ruled out.
    row.problem = std::move(std::get<ToolProblem>(outcome).text);
  }
  return row;
}

}  // namespace

std::string preset_id_base(ToolMaterial material, const ToolThickness& thickness, std::uint16_t amps) {
  return fmt::format("{}-{}-{}a", material_texts(material).code, thickness.id_text, amps);
}

const core::ProcessPreset* find_preset_to_replace(std::span<const core::ProcessPreset> kept,
                                                  std::string_view machine_id, std::string_view id_base,
                                                  ToolMaterial material, double thickness_mm, std::uint16_t amps) {
  // A matching id wins over a matching cut and is not compared by material, thickness or amps. The
  // machine must match as well: the same id on another machine is passed over, and the search goes
  // on by cut.
  if (const core::ProcessPreset* same_id = core::find_preset_by_id(kept, id_base);
      same_id && same_id->machine_id == machine_id) {
    return same_id;
  }
  // A probe holding just the process, material, thickness and amps to compare. The machine is
  // tested separately in the loop.
  core::ProcessPreset cut;
  cut.process = core::Process::Plasma;
  cut.material = std::string(material_texts(material).preset_material);
  cut.thickness_mm = thickness_mm;
  cut.amps = amps;
  for (const core::ProcessPreset& p : kept)
    if (p.machine_id == machine_id && core::is_same_cut_preset(cut, p)) return &p;
  return nullptr;
}

torvane::expected<std::string, base::Error> imported_preset_id(const core::ProcessPreset* replaced,
                                                               std::span<const core::ProcessPreset> kept,
                                                               std::string_view id_base,
                                                               const core::IdRandomSource& random) {
  // Keeping the id makes the import take the old preset's place instead of adding a second one.
  if (replaced) return replaced->id;
  return core::unique_preset_id_from_slug(core::slug_from_name(id_base), kept, random);
}

torvane::expected<ToolOutcome, base::Error> sheetcam_tool_to_preset(const SheetCamTool& tool,
                                                                    std::span<const core::ProcessPreset> kept,
                                                                    const ImportFill& fill,
                                                                    std::string_view machine_id, ToolTableSeen& seen,
                                                                    const core::IdRandomSource& random) {
  if (auto problem = kind_or_value_problem(tool)) return ToolProblem{std::move(*problem)};
  const NameFacts facts = read_name_facts(tool.name);
  if (facts.gauge_error) return ToolProblem{*facts.gauge_error};
  if (auto problem = missing_parts_problem(facts)) return ToolProblem{std::move(*problem)};
  if (auto problem = kerf_and_feed_problem(tool)) return ToolProblem{std::move(*problem)};
  const std::string id_base = preset_id_base(*facts.material, *facts.thickness, *facts.amps);
  // Records the tool in seen as it checks, so the name and kerf tests come first: a tool rejected
  // by them doesn't block a later usable one.
  if (auto problem = duplicate_problem(id_base, tool, seen)) return ToolProblem{std::move(*problem)};
  const core::ProcessPreset* replaced =
      find_preset_to_replace(kept, machine_id, id_base, *facts.material, facts.thickness->millimetres, *facts.amps);
  // Needs the search result above, and must run before the values are filled, so that a second
  // tool isn't asked for values for a preset already claimed.
  if (auto problem = claimed_problem(replaced, tool, seen)) return ToolProblem{std::move(*problem)};
  const FilledValues values = fill_missing_values(tool, replaced, fill);
  // Returns before an id is drawn, so an unfinished tool uses up no random draw and can't fail on
  // one.
  if (auto needs = values.needs(); !needs.empty()) return FillNeeded{std::move(needs), replaced};
  auto id = imported_preset_id(replaced, kept, id_base, random);
  if (!id) return torvane::unexpected(std::move(id.error()));
  core::ProcessPreset preset = build_imported_preset(tool, facts, values, replaced, std::move(*id), machine_id);
  // Judges the finished preset, so values from the tool, the replaced preset and the fill are
  // checked together.
  if (auto problem = validation_problem(preset)) return ToolProblem{std::move(*problem)};
  return ImportedPreset{std::move(preset), replaced};
}

torvane::expected<std::vector<ToolLibraryRow>, base::Error> read_sheetcam_tool_table(
    std::span<const SheetCamTool> tools, std::span<const core::ProcessPreset> kept, const ImportFill& fill,
    std::string_view machine_id, const core::IdRandomSource& random) {
  // Starts empty on every call, so reading the same table again with more fill values doesn't make
  // its tools duplicates of themselves. It is all that passes from one tool to the next; kept
  // isn't extended with the new presets.
  ToolTableSeen seen;
  std::vector<ToolLibraryRow> rows;
  rows.reserve(tools.size());
  for (const SheetCamTool& tool : tools) {
    auto outcome = sheetcam_tool_to_preset(tool, kept, fill, machine_id, seen, random);
    // A failed draw discards the rows made so far, whereas a tool's own problem becomes a row and
    // the loop goes on.
    if (!outcome) return torvane::unexpected(std::move(outcome.error()));
    rows.push_back(row_of(tool, std::move(*outcome)));
  }
  return rows;
}

}  // namespace torvane::setup
