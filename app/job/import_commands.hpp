// The commands that bring drawings in as parts and check the sheet while the
// user edits it: importing files (finished at once or kept until the user
// picks units), settling a kept import, editing a part into a new one, and
// the overlap checks of the whole layout and of the copies being dragged.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/app_error.hpp"
#include "app/forms/layout_forms.hpp"
#include "app/forms/part_forms.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"
#include "base/uuid.hpp"
#include "core/preset/process.hpp"
#include "geometry/part.hpp"

namespace torvane::app {

// Every file is read before the state's lock is taken; each file then takes
// and releases the lock on its own. One outcome per path, in order.
std::vector<forms::ImportOutcome> import_files(AppState& state, std::vector<std::filesystem::path> paths);

// Removes the kept import whatever follows; accept false cancels it.
expected<forms::ImportOutcome, AppError> resolve_import(AppState& state, base::Uuid pending_id,
                                                        std::optional<core::WorkUnits> units, bool accept);

// Copies the file's unit and unread-entity notices onto every part, stores
// the parts and answers `imported`. With units chosen the missing-units
// notice is dropped first. Called with the lock held.
forms::ImportedFile keep_imported_parts(AppInner& inner, std::string file_name, std::vector<geometry::Part> parts,
                                        std::vector<geometry::Issue> notices, bool units_chosen);

// The edited part under a new id; the old part stays open.
expected<forms::PartInfo, AppError> edit_part(AppState& state, base::Uuid id, forms::PartEdit edit);

// Checks the layout and keeps it for check_moving.
std::vector<nest::LayoutConflict> check_layout(AppState& state, forms::LayoutDto layout);

// The moving copies against the layout check_layout kept; [] before any.
std::vector<nest::LayoutConflict> check_moving(AppState& state, std::vector<geometry::Instance> moving, bool rigid);

// The command rows of the five commands above.
std::span<const CommandRow> import_commands();

}  // namespace torvane::app
