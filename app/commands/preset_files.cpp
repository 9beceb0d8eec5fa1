/*
 * Carries presets between the state and a JSON file the user chose. Export copies the chosen
 * presets under the lock and writes them as one text. Import reads the whole file first and fails
 * as a whole if it cannot be read or parsed; after that each element stands alone, and one that
 * fails adds a sentence to the problems while the loop goes on. Saved elements go to the presets
 * folder, and the state's list is refreshed from there once at the end.
 */
#include "app/commands/preset_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/job/output_commands.hpp"
#include "app/commands/preset_text.hpp"
#include "app/commands/settings_commands.hpp"
#include "base/files.hpp"
#include "base/json/plain.hpp"
#include "base/json/record.hpp"
#include "base/utf8.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "core/preset/preset_json.hpp"
#include "core/preset/preset_store.hpp"
#include "core/files/read_limits.hpp"

namespace torvane::app {

namespace {

namespace fs = std::filesystem;

// The id an imported preset is saved under: that of the target machine's
// preset with its id, else of its first preset that cuts the same, else a
// new one made from the element's own id.
expected<std::string, base::Error> imported_preset_id(const AppInner& inner, const core::ProcessPreset& preset,
                                                      const std::string& machine_id) {
  // Two passes, so that an equal id anywhere wins over an equal cut earlier in the list. If the
  // first held preset cuts the same and the second has the same id, the second one's id is
  // returned.
  for (const auto& held : inner.presets)
    if (held.id == preset.id && held.machine_id == machine_id) return held.id;
  for (const auto& held : inner.presets)
    if (held.machine_id == machine_id && core::is_same_cut_preset(held, preset)) return held.id;
  return core::new_preset_id(inner.presets, preset.id);
}

}  // namespace

expected<void, AppError> export_presets(AppState& state, fs::path path, std::vector<std::string> ids) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  std::vector<core::ProcessPreset> chosen;
  // Walking the state's list rather than ids keeps its order and writes a preset once even if its
  // id is given twice.
  for (const auto& preset : inner->presets)
    if (ids.empty() || std::find(ids.begin(), ids.end(), preset.id) != ids.end()) chosen.push_back(preset);
  auto text = base::json::write_text(chosen, base::json::Style::indented);
  if (!text) return unexpected(new_app_error(std::move(text.error().message), ErrorKind::Internal));
  return write_export_file_via_tmp(path, *text);
}

expected<forms::PresetsSaved, AppError> import_presets(AppState& state, fs::path path) {
  auto inner = lock_inner(state);
  if (auto open = check_admin_lock(*inner); !open) return unexpected(std::move(open.error()));
  const std::string file = core::file_name_for_message(path);
  const auto unreadable = [&](std::string_view why) {
    return unexpected(new_app_error(fmt::format("Torvane couldn't read {}: {}.", file, why), ErrorKind::Io));
  };
  auto bytes = base::read_file(path, core::settings_file_limit);
  // A refusal by the file reader brings its own full sentence, so it is answered before the
  // general case below, which wraps the bare description of any other read failure.
  if (!bytes && bytes.error().refusal != base::FileRefusal::None)
    return unexpected(new_app_error(bytes.error().refusal_sentence(file), ErrorKind::Io));
  if (!bytes) return unreadable(bytes.error().description);
  if (!base::is_valid_utf8(*bytes)) return unreadable("the file isn't UTF-8 text");
  auto value = base::json::parse_text(*bytes);
  if (!value)
    return unexpected(new_app_error(fmt::format("{} isn't valid preset JSON ({}).", file, value.error().message),
                                    ErrorKind::Invalid));
  std::vector<nlohmann::json> elements;
  // A lone value is treated as an array of one; an empty array gives no elements and so an answer
  // with nothing added and no problems.
  if (value->is_array())
    elements.assign(value->begin(), value->end());
  else
    elements.push_back(std::move(*value));

  // Without a machine the id is empty, so the id search below matches held presets that belong to
  // no machine, and the imported ones are saved that way too.
  const std::string machine_id = inner->machine ? inner->machine->id : std::string();
  forms::PresetsSaved answer;
  for (std::size_t n = 0; n < elements.size(); ++n) {
    // The element is turned back into text so that it passes through the same schema check,
    // migration and validation as a preset file.
    auto preset = read_preset_text(base::json::value_text(elements[n], base::json::Style::compact));
    if (!preset) {
      answer.problems.push_back(
          fmt::format("Preset {} in {} {}", n + 1, file, core::fmt_settings_load_error(preset.error())));
      continue;
    }
    // The process is compared only when there is a machine; without one, presets for any process
    // are let in.
    if (inner->machine && preset->process != inner->machine->process) {
      answer.problems.push_back(fmt::format("{} is for {}, but this machine is set up for {}, so it was left out.",
                                            preset->name, core::process_words(preset->process),
                                            core::process_words(inner->machine->process)));
      continue;
    }
    auto id = imported_preset_id(*inner, *preset, machine_id);
    if (!id) {
      answer.problems.push_back(
          fmt::format("{}: Torvane couldn't make a new id: {}", preset->name, id.error().message));
      continue;
    }
    // Both fields are replaced before saving, because the values read from the file may belong to
    // another computer's machine.
    preset->id = std::move(*id);
    preset->machine_id = machine_id;
    if (auto saved = core::save_preset_file(state.data_dir, *preset); saved)
      answer.added.push_back(preset->name);
    else
      answer.problems.push_back(fmt::format("{}: {}", preset->name, core::fmt_core_error(saved.error())));
  }
  // Runs even if some or all elements failed: the answer is then still a success that carries the
  // current presets and the problems.
  reread_presets(*inner, state.data_dir);
  answer.presets = preset_list_answer(*inner);
  return answer;
}

namespace {

constexpr std::array<CommandRow, 2> preset_file_rows = {
    command_row<&export_presets, GivenState, Arg<"path", fs::path>, Arg<"ids", std::vector<std::string>>>(
        "export_presets", Runs::task),
    command_row<&import_presets, GivenState, Arg<"path", fs::path>>("import_presets", Runs::task),
};

}  // namespace

std::span<const CommandRow> preset_file_commands() { return preset_file_rows; }

}  // namespace torvane::app
