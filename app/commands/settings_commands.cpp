/*
 * Saves the machine in use, the presets and the cost rates, and tests a table folder. The commands
 * that change something take the state's lock, pass the admin lock check, write to disk and then
 * update the state, so a failed write returns before the state takes on the new value. Presets are
 * not patched in memory: after a change to their files the whole list is read again, and the
 * answer is built from that list. Helpers choose the id for a new machine and build the answers
 * several commands share.
 */
#include "app/commands/settings_commands.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "app/commands/cost_completion.hpp"
#include "app/services/log.hpp"
#include "base/echo.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "core/files/ids.hpp"
#include "core/machine/machine_library.hpp"
#include "core/machine/machine_store.hpp"
#include "core/machine/machine_validate.hpp"
#include "core/preset/preset_store.hpp"
#include "post/table_folder.hpp"

namespace torvane::app {

template <>
struct FormName<core::CostRates> {
  static std::string name() { return "CostRates"; }
};

namespace {

constexpr std::string_view settings_target = "torvane_app::api";

// A failed id draw (the system's random source) is no user error.
AppError id_draw_error(const base::Error& error) {
  return new_app_error(fmt::format("Torvane couldn't make a new id: {}", error.message), ErrorKind::Internal);
}

// The materials of the current presets are worked into the answer alone; the rates held in the
// state are not altered by asking for them.
forms::CostsAnswer costs_answer(const AppInner& inner) {
  return {cost_rates_with_preset_materials(inner.costs, inner.presets), inner.costs_problem};
}

// The id a machine is saved under (step 2 of save_machine).
expected<std::string, AppError> machine_save_id(const AppInner& inner, const core::MachineProfile& machine) {
  // Comes before the library check, so the machine in use keeps its id even if that is a library
  // id.
  if (inner.machine && machine.id == inner.machine->id) return machine.id;
  // A library id must not become the id of a saved machine, so it falls through, like an empty
  // one, to a fresh id made from the name.
  if (!machine.id.empty() && !core::is_builtin_machine_id(machine.id)) return machine.id;
  std::string slug = core::slug_from_name(machine.name);
  // A name may leave nothing usable for a slug; "machine" then serves as the base of the id.
  if (slug.empty()) slug = "machine";
  // The machine in use is passed separately because the list of saved machines leaves it out.
  auto id = core::unique_machine_id_for_save(slug, inner.machine ? &*inner.machine : nullptr, inner.machines);
  if (!id) return unexpected(id_draw_error(id.error()));
  return std::move(*id);
}

}  // namespace

// Presets and problems come from the same listing and are replaced together, so they always
// describe one reading of the folder. Pointers and references into the former inner.presets are
// invalid afterwards; callers must copy what they need first.
void reread_presets(AppInner& inner, const std::filesystem::path& data_dir) {
  auto listing = core::list_preset_files(data_dir);
  inner.presets = std::move(listing.presets);
  inner.preset_problems = std::move(listing.skipped);
}

forms::PresetDeleted preset_list_answer(const AppInner& inner) {
  forms::PresetDeleted list;
  list.presets.reserve(inner.presets.size());
  for (const auto& preset : inner.presets) list.presets.push_back({preset});
  for (const auto& problem : inner.preset_problems) list.problems.push_back(core::settings_load_error_to_string(problem));
  return list;
}

expected<core::MachineProfile, AppError> save_machine(AppState& state, core::MachineProfile machine) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  auto id = machine_save_id(*inner, machine);
  if (!id) return unexpected(std::move(id.error()));
  machine.id = std::move(*id);
  if (auto saved = core::save_machine_in_use(state.data_dir, machine); !saved)
    return unexpected(app_error_from_settings_write_error(std::move(saved.error())));
  // A copy, since the machine is still needed for its id below and as the answer. The problem and
  // the generated programs belong to the former settings and go with them.
  inner->machine = machine;
  inner->machine_problem.reset();
  inner->generated.clear();
  auto given = core::give_presets_their_machine(state.data_dir, machine.id);
  if (!given) return unexpected(app_error_from_settings_write_error(std::move(given.error())));
  // The count tells whether preset files were changed; at zero the list in the state is still
  // right and the folder need not be read.
  if (*given > 0) reread_presets(*inner, state.data_dir);
  return machine;
}

expected<forms::PresetSaved, AppError> save_preset(AppState& state, core::ProcessPreset preset) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  // Only an empty machine id is filled in, so a preset that already names a machine stays with it.
  // With no machine in use the id stays empty.
  if (preset.machine_id.empty() && inner->machine) preset.machine_id = inner->machine->id;
  if (preset.id.empty()) {
    auto id = core::new_preset_id(inner->presets, preset.name);
    if (!id) return unexpected(id_draw_error(id.error()));
    preset.id = std::move(*id);
  }
  if (auto saved = core::save_preset_file(state.data_dir, preset); !saved)
    return unexpected(app_error_from_settings_write_error(std::move(saved.error())));
  reread_presets(*inner, state.data_dir);
  // The id goes back with the list because it may have been made just now, and the page could not
  // otherwise tell which preset it had saved. It is moved last, when nothing else needs it.
  return forms::PresetSaved{preset_list_answer(*inner), std::move(preset.id)};
}

expected<forms::PresetsSaved, AppError> save_presets(AppState& state, std::vector<core::ProcessPreset> presets) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  forms::PresetsSaved answer;
  // Unlike save_preset, this loop fills in neither id nor machine id: the presets are saved as
  // given. A failure becomes a problem and the rest are still tried.
  for (const auto& preset : presets) {
    if (inner->machine && preset.process != inner->machine->process) {
      answer.problems.push_back(fmt::format("{} is for {}, but this machine is set up for {}, so it was left out.",
                                            preset.name, core::process_words(preset.process),
                                            core::process_words(inner->machine->process)));
      continue;
    }
    if (auto saved = core::save_preset_file(state.data_dir, preset); saved)
      answer.added.push_back(preset.name);
    else
      answer.problems.push_back(fmt::format("{}: {}", preset.name, core::fmt_core_error(saved.error())));
  }
  // Each preset has ended in exactly one of the two lists, so the counts add up to the number
  // given: of three presets with one for another process and no failed write, two are added and
  // one is skipped.
  log_info(settings_target, "saved imported presets",
           {{"added", answer.added.size()}, {"skipped", answer.problems.size()}});
  reread_presets(*inner, state.data_dir);
  answer.presets = preset_list_answer(*inner);
  return answer;
}

expected<forms::PresetDeleted, AppError> delete_preset(AppState& state, std::string id) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  if (auto deleted = core::delete_preset_file(state.data_dir, id); !deleted)
    return unexpected(app_error_from_settings_write_error(std::move(deleted.error())));
  // Reading the folder again instead of erasing the entry also brings the problem list up to date.
  reread_presets(*inner, state.data_dir);
  return preset_list_answer(*inner);
}

expected<forms::PresetCopied, AppError> copy_preset(AppState& state, std::string id, std::string machine) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  // Points at a machine inside the state, either the one in use or a saved one. It stays valid to
  // the end because the lock is held and nothing here changes the machines.
  const core::MachineProfile* target = nullptr;
  if (inner->machine && inner->machine->id == machine) {
    target = &*inner->machine;
  } else {
    for (const auto& saved : inner->machines)
      if (saved.id == machine) {
        target = &saved;
        break;
      }
  }
  if (!target)
    return unexpected(new_app_error(fmt::format("There's no machine with the id {}.", base::echo_text(machine)), ErrorKind::Invalid));
  const core::ProcessPreset* found = core::find_preset_by_id(inner->presets, id);
  if (!found)
    return unexpected(new_app_error(fmt::format("There's no preset with the id {}.", base::echo_text(id)), ErrorKind::Invalid));
  // Taken by value so that its id and machine can be changed without touching the original in the
  // state's list.
  core::ProcessPreset copy = *found;
  if (copy.process != target->process)
    return unexpected(new_app_error(
        fmt::format("{} is for {}, but that machine is set up for {}. Copy it to a machine that cuts the same way.",
                    copy.name, core::process_words(copy.process), core::process_words(target->process)),
        ErrorKind::Invalid));

  forms::PresetCopied answer;
  // Looks for a preset on the target machine that already makes this cut. The copy takes over its
  // id and so overwrites it, instead of leaving two presets for one cut.
  const core::ProcessPreset* same = nullptr;
  for (const auto& preset : inner->presets)
    if (preset.machine_id == target->id && core::is_same_cut_preset(preset, copy)) {
      same = &preset;
      break;
    }
  if (same) {
    copy.id = same->id;
    // The replaced preset's name is copied now, because the pointer to it dies when the presets
    // are read again.
    answer.replaced = same->name;
  } else {
    auto fresh = core::new_preset_id(inner->presets, copy.name);
    if (!fresh) return unexpected(id_draw_error(fresh.error()));
    copy.id = std::move(*fresh);
  }
  copy.machine_id = target->id;
  if (auto saved = core::save_preset_file(state.data_dir, copy); !saved)
    return unexpected(app_error_from_settings_write_error(std::move(saved.error())));
  reread_presets(*inner, state.data_dir);
  answer.presets = preset_list_answer(*inner);
  return answer;
}

expected<forms::CostsAnswer, AppError> save_costs(AppState& state, core::CostRates rates) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  auto stored = core::save_cost_rates(state.data_dir, rates);
  if (!stored) return unexpected(app_error_from_settings_write_error(std::move(stored.error())));
  // The state takes the rates handed back by the save, not the ones passed in, so it holds what
  // was stored.
  inner->costs = std::move(*stored);
  inner->costs_problem.reset();
  return costs_answer(*inner);
}

// The lock is a temporary that lives until the end of the full expression, so the answer is
// complete before it is released.
forms::CostsAnswer get_costs(AppState& state) { return costs_answer(*lock_inner(state)); }

expected<void, AppError> test_folder(AppState& state, std::filesystem::path path) {
  // Here the lock is held just for the check: the temporary ends with this initializer, so a slow
  // folder, such as one on a network, does not block other commands during the test.
  if (auto open = check_admin_lock(*lock_inner(state)); !open) return unexpected(std::move(open.error()));
  // Checked first, so a path that is not a full one is never tried as a folder.
  if (!core::is_full_folder_path(path))
    return unexpected(new_app_error_from_str(core::full_folder_path_sentence, ErrorKind::Invalid));
  if (auto tested = post::test_table_folder(path); !tested)
    return unexpected(app_error_from_table_folder_error(tested.error()));
  return {};
}

namespace {

// save_machine has no row here; it is listed among the machine commands. The table has static
// storage, so the span returned below stays valid for the whole run.
constexpr std::array<CommandRow, 7> settings_rows = {
    command_row<&save_preset, GivenState, Arg<"preset", core::ProcessPreset>>("save_preset", Runs::task),
    command_row<&save_presets, GivenState, Arg<"presets", std::vector<core::ProcessPreset>>>("save_presets",
                                                                                              Runs::task),
    command_row<&copy_preset, GivenState, Arg<"id", std::string>, Arg<"machine", std::string>>("copy_preset",
                                                                                              Runs::task),
    command_row<&delete_preset, GivenState, Arg<"id", std::string>>("delete_preset", Runs::task),
    command_row<&get_costs, GivenState>("get_costs", Runs::task),
    command_row<&save_costs, GivenState, Arg<"rates", core::CostRates>>("save_costs", Runs::task),
    command_row<&test_folder, GivenState, Arg<"path", std::filesystem::path>>("test_folder", Runs::task),
};

}  // namespace

std::span<const CommandRow> settings_commands() { return settings_rows; }

}  // namespace torvane::app
