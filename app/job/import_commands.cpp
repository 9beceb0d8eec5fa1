/*
 * Turns drawings into parts kept in the shared state, edits those parts and checks layouts for
 * overlaps. A file that needs no question becomes parts at once; otherwise its bytes wait under a
 * pending id, and the answer parses them a second time. The whole-layout check leaves its
 * instances and context in the state for the check of moving copies, which finds nothing to
 * compare with until then. The command bodies take the lock themselves, while the helpers given an
 * AppInner rely on the caller holding it.
 */
#include "app/job/import_commands.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "app/services/log.hpp"
#include "app/job/part_info.hpp"
#include "base/files.hpp"
#include "core/files/data_file.hpp"
#include "geometry/part_edit.hpp"
#include "io/import.hpp"
#include "core/files/read_limits.hpp"

namespace torvane::app {

// These four specializations stand ahead of the command rows at the end, which use the same types
// as arguments: C++ wants an explicit specialization declared before any use that would
// instantiate the primary template.
template <>
struct FormName<core::WorkUnits> {
  static std::string name() { return "WorkUnits"; }
};
template <>
struct FormName<forms::PartEdit> {
  static std::string name() { return "PartEdit"; }
};
template <>
struct FormName<forms::LayoutDto> {
  static std::string name() { return "LayoutDto"; }
};
template <>
struct FormName<geometry::Instance> {
  static std::string name() { return "Instance"; }
};

namespace {

constexpr std::string_view api_target = "torvane_app::api";

// Read at every import and again at every resolve, so a kept file is parsed the second time with
// the layers of the machine in use at that moment, which may differ from the first time.
io::ImportOptions import_options(const AppInner& inner) {
  return inner.machine ? io::import_layer_options_from_machine(*inner.machine) : io::default_import_layers();
}

forms::ImportFailed import_failure(const std::string& file_name, const io::ImportError& error) {
  return {file_name, fmt::format("{}: {}", file_name, io::import_error_text(error))};
}

bool has_code(const std::vector<geometry::Issue>& issues, geometry::IssueCode code) {
  return std::any_of(issues.begin(), issues.end(), [code](const geometry::Issue& i) { return i.code == code; });
}

// [width, height] of the box over every part's box; a NaN never wins.
std::array<double, 2> overall_size(const std::vector<geometry::Part>& parts) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The box starts inside out, so the first real corner replaces each bound. Parts spanning x 0 to
  // 100 and 150 to 250 give a width of 250. An empty list would give minus infinity, so
  // settle_import returns before calling this when there are no parts.
  double lo_x = inf, lo_y = inf, hi_x = -inf, hi_y = -inf;
  for (const auto& part : parts) {
    const auto& b = part.bbox;
    // A comparison with NaN is false, which leaves the bound as it was.
    if (b.min.x < lo_x) lo_x = b.min.x;
    if (b.min.y < lo_y) lo_y = b.min.y;
    if (b.max.x > hi_x) hi_x = b.max.x;
    if (b.max.y > hi_y) hi_y = b.max.y;
  }
  return {hi_x - lo_x, hi_y - lo_y};
}

// Settles one file's import result with the lock held.
forms::ImportOutcome settle_import(AppInner& inner, const std::string& file_name, std::string bytes,
                                   io::ImportResult result) {
  const std::size_t n = result.parts.size();
  // Looked up while the issues are still in place; keeping the parts below moves them away.
  const bool units_missing = has_code(result.issues, geometry::IssueCode::UnitsMissing);
  if (n == 0)
    return forms::ImportFailed{
        file_name, fmt::format("{} has no closed shapes to cut. Check the export settings in CAD.", file_name)};
  // One part with known units leaves nothing to ask. Several parts, or missing units, go on to the
  // choice.
  if (n == 1 && !units_missing)
    return keep_imported_parts(inner, file_name, std::move(result.parts), std::move(result.issues), false);
  const auto size = overall_size(result.parts);
  forms::ImportNeedsChoice choice;
  choice.pending_id = base::fresh_uuid_v4();
  choice.file_name = file_name;
  choice.units_missing = units_missing;
  choice.part_count = n;
  if (units_missing) {
    // The sizes were already scaled by the units the import assumed, so dividing by that factor
    // gives back the bare drawing units. Read at 25.4 mm per unit, a box 254 mm wide is 10 units:
    // 254 mm if they are inches, 10 mm if they are millimetres.
    const double factor = io::mm_per_unit(result.units_used);
    choice.as_inches = {size[0] / factor * 25.4, size[1] / factor * 25.4};
    choice.as_mm = {size[0] / factor, size[1] / factor};
  } else {
    // With known units the question is not about scale, so both sizes are the same.
    choice.as_inches = {size[0], size[1]};
    choice.as_mm = choice.as_inches;
  }
  // The raw bytes are kept instead of the parsed parts, because another choice of units needs a
  // fresh parse. The parts of this first parse are dropped.
  inner.pending_imports[base::uuid_text(choice.pending_id)] = PendingImport{file_name, std::move(bytes)};
  return choice;
}

geometry::MillShape mill_shape(const forms::MillShape& m) { return {m.at.value, m.kind, m.depth_mm}; }

std::vector<std::uint64_t> indices(const std::vector<forms::Usize>& list) {
  std::vector<std::uint64_t> out;
  out.reserve(list.size());
  for (const auto& i : list) out.push_back(i.value);
  return out;
}

std::vector<geometry::MillShape> mill_shapes(const std::vector<forms::MillShape>& list) {
  std::vector<geometry::MillShape> out;
  out.reserve(list.size());
  for (const auto& m : list) out.push_back(mill_shape(m));
  return out;
}

// The values are matched by position, and many of the lists have the same type. Two of them
// swapped would still compile and would edit the wrong shapes, so a new field must be put at the
// same place as in geometry::PartEdit.
geometry::PartEdit geometry_edit(const forms::PartEdit& e) {
  return {e.holes,
          indices(e.marks),
          indices(e.open_lines),
          e.mark_holes,
          indices(e.mark_open_lines),
          indices(e.cut_marks),
          indices(e.features),
          mill_shapes(e.mill_holes),
          mill_shapes(e.mill_marks),
          mill_shapes(e.mill_open_lines),
          mill_shapes(e.mill_features),
          indices(e.cut_features),
          e.bevels};
}

// Holds pointers into `inner.parts`, not copies, so the map must not outlive the lock or the parts
// it points at.
nest::PartMap part_map(const AppInner& inner) {
  nest::PartMap parts;
  for (const auto& [id, part] : inner.parts) parts.emplace(id, &part);
  return parts;
}

}  // namespace

forms::ImportedFile keep_imported_parts(AppInner& inner, std::string file_name, std::vector<geometry::Part> parts,
                                        std::vector<geometry::Issue> notices, bool units_chosen) {
  // Done before the loop below, so the dropped notice reaches neither the parts nor the answer.
  if (units_chosen)
    std::erase_if(notices, [](const geometry::Issue& i) { return i.code == geometry::IssueCode::UnitsMissing; });
  for (const auto& notice : notices) {
    if (notice.code != geometry::IssueCode::UnsupportedEntity && notice.code != geometry::IssueCode::UnitsMissing)
      continue;
    for (auto& part : parts) {
      // Each part gets its own copy because the copy carries that part's id: two such notices and
      // three parts add six issues. Notices of other codes appear in the answer only.
      geometry::Issue copy = notice;
      copy.part_id = part.id;
      part.issues.push_back(std::move(copy));
    }
  }
  // The part infos are made before the next loop moves the parts into the store.
  forms::ImportedFile imported{std::move(file_name), part_infos(parts), std::move(notices)};
  for (auto& part : parts) {
    // Copied out first, so the key is not read from a part that is being moved.
    const base::Uuid id = part.id;
    inner.parts.insert_or_assign(id, std::move(part));
  }
  return imported;
}

std::vector<forms::ImportOutcome> import_files(AppState& state, std::vector<std::filesystem::path> paths) {
  std::vector<forms::ImportOutcome> outcomes;
  outcomes.reserve(paths.size());
  for (const auto& path : paths) {
    const std::string file_name = core::file_name_for_message(path);
    // Read before the lock: a slow disk or a pipe must not hold up other commands.
    auto bytes = base::read_file(path, core::drawing_file_limit);
    if (!bytes) {
      const base::FileError& error = bytes.error();
      outcomes.push_back(forms::ImportFailed{
          file_name, error.refusal != base::FileRefusal::None
                         ? error.refusal_sentence(file_name)
                         : fmt::format("Torvane couldn't read {}: {}.", file_name, error.description)});
      continue;
    }
    // Taken inside the loop and released at the end of each turn, also on `continue`, so other
    // commands can run between two files.
    auto inner = lock_inner(state);
    auto result = io::import_file(*bytes, file_name, import_options(*inner));
    if (!result) {
      outcomes.push_back(import_failure(file_name, result.error()));
      continue;
    }
    // The bytes are handed over only after the parse has used them, since settle_import may have
    // to keep them.
    outcomes.push_back(settle_import(*inner, file_name, std::move(*bytes), std::move(*result)));
  }
  return outcomes;
}

expected<forms::ImportOutcome, AppError> resolve_import(AppState& state, base::Uuid pending_id,
                                                        std::optional<core::WorkUnits> units, bool accept) {
  auto inner = lock_inner(state);
  auto found = inner->pending_imports.find(base::uuid_text(pending_id));
  if (found == inner->pending_imports.end())
    return unexpected(
        new_app_error("That import was already finished. Add the file again.", ErrorKind::NotFound));
  // Moved out before the erase, which ends the iterator. A second answer with the same id then
  // gets the NotFound error, and a parse that fails below can't be tried again without adding the
  // file anew.
  PendingImport pending = std::move(found->second);
  inner->pending_imports.erase(found);
  if (!accept) return forms::ImportOutcome{forms::ImportCancelled{pending.file_name}};
  io::ImportOptions options = import_options(*inner);
  // Without a choice the options stay as import_options made them.
  if (units) options.fallback_units = *units == core::WorkUnits::mm ? geometry::Units::mm : geometry::Units::in;
  auto result = io::import_file(pending.contents, pending.file_name, options);
  if (!result) return forms::ImportOutcome{import_failure(pending.file_name, result.error())};
  return forms::ImportOutcome{keep_imported_parts(*inner, pending.file_name, std::move(result->parts),
                                                  std::move(result->issues), units.has_value())};
}

expected<forms::PartInfo, AppError> edit_part(AppState& state, base::Uuid id, forms::PartEdit edit) {
  auto inner = lock_inner(state);
  auto found = inner->parts.find(id);
  if (found == inner->parts.end())
    return unexpected(new_app_error("That part isn't open any more. Import it again.", ErrorKind::NotFound));
  const geometry::PartEdit change = geometry_edit(edit);
  // Compared after the conversion, so an edit whose lists are all empty and which changes nothing
  // else is refused before any new part is made.
  if (change == geometry::PartEdit{}) return unexpected(new_app_error("Pick what to change first.", ErrorKind::Invalid));
  const auto problems = geometry::check_part_edit(found->second, change);
  if (!problems.empty()) {
    // All problems are joined with spaces into one message, and the stored part is left as it was.
    std::string text;
    for (const auto& sentence : problems) {
      if (!text.empty()) text += ' ';
      text += sentence;
    }
    return unexpected(new_app_error(std::move(text), ErrorKind::Invalid));
  }
  geometry::Part changed = geometry::apply_part_edit(found->second, change, base::fresh_uuid_v4());
  // The answer and the log line are made while `changed` still owns its data; the insert below
  // moves it away.
  forms::PartInfo info = part_edit_transform(changed);
  log_info(api_target, "edited part", {{"part", std::string_view(changed.name)}});
  const base::Uuid new_id = changed.id;
  inner->parts.insert_or_assign(new_id, std::move(changed));
  return info;
}

std::vector<nest::LayoutConflict> check_layout(AppState& state, forms::LayoutDto layout) {
  auto inner = lock_inner(state);
  const double recut = recut_clearance_mm(*inner);
  // Only the instances are moved out of `layout`; the other fields are still read for the context.
  CheckedLayout checked{std::move(layout.instances),
                        nest::layout_check_context(layout.sheet, layout.margin_mm, layout.spacing_mm, recut,
                                                   layout.kerf_mm)};
  auto findings = nest::check_overlaps(inner->shape_cache, part_map(*inner), checked.instances, checked.context);
  // Stored once the check is done with it, replacing the former layout as a whole.
  inner->checked_layout = std::move(checked);
  return findings;
}

std::vector<nest::LayoutConflict> check_moving(AppState& state, std::vector<geometry::Instance> moving, bool rigid) {
  auto inner = lock_inner(state);
  // No layout has been checked yet, which is answered with no conflicts and not with an error.
  if (!inner->checked_layout) return {};
  const CheckedLayout& checked = *inner->checked_layout;
  return nest::check_moving_parts(inner->shape_cache, part_map(*inner), checked.instances, moving, checked.context,
                                  rigid);
}

namespace {

// The arguments follow the order of each function's parameters after the state. The extra `true`
// on `units` goes with its std::optional parameter. A sixth row needs the array size raised, or it
// won't compile.
constexpr std::array<CommandRow, 5> import_rows = {
    command_row<&import_files, GivenState, Arg<"paths", std::vector<std::filesystem::path>>>("import_files",
                                                                                             Runs::task),
    command_row<&resolve_import, GivenState, Arg<"pending_id", base::Uuid>, Arg<"units", core::WorkUnits, true>,
                Arg<"accept", bool>>("resolve_import", Runs::task),
    command_row<&edit_part, GivenState, Arg<"id", base::Uuid>, Arg<"edit", forms::PartEdit>>("edit_part",
                                                                                             Runs::task),
    command_row<&check_layout, GivenState, Arg<"layout", forms::LayoutDto>>("check_layout", Runs::task),
    command_row<&check_moving, GivenState, Arg<"moving", std::vector<geometry::Instance>>, Arg<"rigid", bool>>(
        "check_moving", Runs::task),
};

}  // namespace

std::span<const CommandRow> import_commands() { return import_rows; }

}  // namespace torvane::app
