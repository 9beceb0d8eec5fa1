// The setup prompt: the Markdown text the user pastes into an AI assistant to
// get a setup file back, for a first set-up, a change or presets only,
// worded for the machine's process and holding the current machine and
// presets in the setup-file form.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"
#include "setup/prompt_texts.hpp"
#include "setup/scope.hpp"

namespace torvane::setup {

// The whole prompt. `machine` is the base the page passes or the machine in
// use; `presets` are those of every machine. Never fails; changes nothing.
std::string build_setup_prompt(Scope scope, const std::optional<core::MachineProfile>& machine,
                               std::span<const core::ProcessPreset> presets);

// Appends "\n### {title}\n" and "- {key}: {note}\n" for each row.
void write_key_notes_section(std::string& text, std::string_view title, std::span<const KeyNote> rows);

// The note line on torch or head heights for the presets scope.
std::string_view heights_note_line(core::Process process, core::Heights heights);

// "Name materials the way Torvane already does where they fit: ...\n", or
// nothing when no preset names a material.
std::string materials_line(std::span<const core::ProcessPreset> presets);

}  // namespace torvane::setup
