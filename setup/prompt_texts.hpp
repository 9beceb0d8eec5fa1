// The fixed wording of the setup prompt for each process: phrases, titles
// and introductions, key notes of the machine, its post and a preset, the
// rules Torvane checks, the questions and the research rules. Constant data
// compiled into the program; a set that shares an item with the plasma set
// refers to that item instead of holding a copy.
#pragma once

#include <span>
#include <string_view>

#include "core/preset/process.hpp"

namespace torvane::setup {

// One row of a key-note section: "- {key}: {note}".
struct KeyNote {
  std::string_view key;
  std::string_view note;
};

struct ProcessPromptTexts {
  std::string_view machine_word;        // "table", "laser", "router", "waterjet"
  std::string_view change_phrase;       // examples of what a change might be
  std::string_view same_preset_phrase;  // what makes two presets the same
  std::string_view per_preset_phrase;   // what one preset is for
  std::string_view source_phrase;       // where cut numbers come from
  std::string_view placeholder_sentence;
  std::string_view first_setup_title;   // title and introduction, ending with a line feed
  std::string_view presets_title;       // title and introduction, ending with a line feed
  std::span<const KeyNote> machine_key_notes;
  std::span<const KeyNote> post_key_notes;
  std::span<const KeyNote> preset_key_notes;
  std::span<const std::string_view> machine_rules;
  std::span<const std::string_view> preset_rules;
  std::span<const std::string_view> first_setup_questions;
  std::span<const std::string_view> presets_questions;
  std::span<const std::string_view> research_rules;
};

const ProcessPromptTexts& prompt_texts_for(core::Process process);

// The notes of the bevel head's keys, shared by Plasma and Waterjet.
std::span<const KeyNote> bevel_head_key_notes();

}  // namespace torvane::setup
