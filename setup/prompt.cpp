/*
 * Assembles the text a user gives to an assistant so that it writes a setup JSON file.
 * build_setup_prompt works out a PromptFacts once, then hands it unchanged to a row of writers
 * that append to one string. The scope decides which sections and wordings appear, and the process
 * decides which ProcessPromptTexts supplies the phrases. Section numbers are part of the literals,
 * so the order of the calls must match them. Some sentences also name other sections by their
 * headings, which ties those literals together.
 */
#include "setup/prompt.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "core/machine/machine_library.hpp"
#include "core/post/post_template.hpp"
#include "core/post/post_validate.hpp"
#include "core/preset/preset_store.hpp"
#include "setup/example_presets.hpp"
#include "setup/setup_form.hpp"

namespace torvane::setup {

namespace {

// The working values, computed once at the start.
struct PromptFacts {
  Scope scope = Scope::everything;
  // May be the built-in generic plasma profile when the caller gave no machine, so a value here
  // does not prove the user has one. With Scope::presets and no machine it stays empty.
  std::optional<core::MachineProfile> m;  // the machine the prompt is about
  core::Process p = core::Process::Plasma;
  // Set by prompt_facts before a writer runs, so the writers use it without a null test. It points
  // at text owned elsewhere.
  const ProcessPromptTexts* t = nullptr;
  std::vector<SetupPreset> mp;  // the given machine's own presets
  core::ProcessPreset e;        // the example preset
};

// Gives none when the process has no built-in profile with that id, so callers have to allow for
// an empty result.
std::optional<core::MachineProfile> builtin_profile(core::Process process, std::string_view id) {
  for (auto& m : core::builtin_profiles_for_process(process))
    if (m.id == id) return std::move(m);
  return std::nullopt;
}

core::ProcessPreset example_preset(const PromptFacts& f, std::span<const core::ProcessPreset> presets) {
  // With no machine, or one without an id, this is empty and matches presets whose machine_id is
  // empty too. The first match in the given order wins; the process must agree as well, and
  // otherwise the sample preset is used.
  const std::string_view id = f.m ? std::string_view(f.m->id) : std::string_view();
  for (const auto& preset : presets)
    if (preset.machine_id == id && preset.process == f.p) return preset;
  return example_presets_for_prompt(f.p);
}

PromptFacts prompt_facts(Scope scope, const std::optional<core::MachineProfile>& machine,
                         std::span<const core::ProcessPreset> presets) {
  PromptFacts f;
  f.scope = scope;
  f.m = machine;
  // The other two scopes describe a machine, so they fall back to the generic plasma profile.
  // Scope::presets goes without, and its writers then leave the machine out.
  if (!f.m && scope != Scope::presets)
    f.m = builtin_profile(core::Process::Plasma, core::generic_profile_id(core::Process::Plasma));
  f.p = f.m ? f.m->process : core::Process::Plasma;
  f.t = &prompt_texts_for(f.p);
  // Tests the caller's machine, not f.m, so the built-in fallback never counts as having presets
  // of its own. An empty mp is what later makes the writers use their wording for a new setup.
  if (machine && !machine->id.empty()) f.mp = setup_presets_of_machine(presets, machine->id);
  // Comes last because example_preset reads both f.m and f.p.
  f.e = example_preset(f, presets);
  return f;
}

bool writes_arc_voltage(const core::PostConfig& post) {
  // Looks through the placeholders the post's sections use; a single thc_volts among them is
  // enough to ask for the value in every preset.
  const auto used = core::section_placeholders(post);
  return std::find(used.begin(), used.end(), core::Placeholder::thc_volts) != used.end();
}

void append_items(std::string& text, std::span<const std::string_view> items, std::string_view prefix = "- ") {
  for (const auto item : items) text += fmt::format("{}{}\n", prefix, item);
}

// 1.
void write_title_and_introduction(std::string& text, const PromptFacts& f) {
  switch (f.scope) {
    case Scope::everything:
      text += f.t->first_setup_title;
      break;
    case Scope::presets:
      text += f.t->presets_title;
      // In this scope f.m is set only when the caller gave a machine, so the paragraph never
      // describes the built-in fallback as the user's own.
      if (f.m) {
        const std::string controller = f.m->controller.empty() ? "" : fmt::format(" ({})", f.m->controller);
        text += fmt::format("\n## My machine\nTorvane is set up for {}{}. Leave it as it is.\n", f.m->name, controller);
        text += heights_note_line(f.p, f.m->post.heights);
        if (writes_arc_voltage(f.m->post)) text += "- Its post writes the arc voltage, so every preset needs thc_volts.\n";
      }
      break;
    case Scope::change:
      text += fmt::format(
          "# Change my Torvane setup\n\nTorvane is a CAM program for CNC plasma tables, routers, lasers and "
          "waterjets: it arranges parts from DXF drawings on a sheet and writes the G-code the machine runs. It is "
          "set up for my {}, {}, and \"My setup now\" at the end is all of it: the machine, how its G-code is "
          "written, and its presets. Help me change it: ask me what I want to change, look up what the change needs "
          "in the manufacturers' documents, and write one JSON file that Torvane reads with only the changes.\n",
          f.t->machine_word, f.m ? f.m->name : std::string());
      break;
  }
}

// 2.
void write_ask_first(std::string& text, const PromptFacts& f) {
  // Scope::change is tested first because its closing section shows the whole setup and the
  // separate preset list is left out. In the other scopes the prompt may point at presets only
  // when there are some to show.
  const std::string_view shown = f.scope == Scope::change ? " or that my setup shows"
                                 : !f.mp.empty()          ? " or that my presets below show"
                                                          : "";
  text += fmt::format(
      "\n## 1. Ask me first\nAsk all of these in one message, skip anything I've already told you{}, and wait for "
      "my answers.\n",
      shown);
}

// 3.
void write_questions(std::string& text, const PromptFacts& f) {
  switch (f.scope) {
    case Scope::everything:
      append_items(text, f.t->first_setup_questions);
      break;
    case Scope::presets:
      append_items(text, f.t->presets_questions);
      break;
    case Scope::change:
      text += fmt::format("- What I want to change: one setting or several, {}.\n", f.t->change_phrase);
      text +=
          "- Anything the change needs that my setup doesn't show, such as the make and model of something new on "
          "the machine, or a G-code file that already does it.\n";
      text += "- If I want the machine set up again from the start, for a new controller say, ask these too:\n";
      // The deeper prefix nests the full question list under the line above, so it reads as
      // applying only to a setup from the start.
      append_items(text, f.t->first_setup_questions, "  - ");
      break;
  }
}

// 4.
void write_research(std::string& text, const PromptFacts& f) {
  text += "\n## 2. Research\n";
  append_items(text, f.t->research_rules);
}

// 5.
void write_file_instructions(std::string& text, const PromptFacts& f) {
  text +=
      "\n## 3. Write the file\nReply with the whole file in one ```json code block, then a short list of what I "
      "should check before the first cut. The file is plain JSON: no comments, no trailing commas, and every field "
      "the example has.\n";
  const auto line = [&](const std::string& s) { text += fmt::format("- {}\n", s); };
  line("\"torvane_setup\": always 1.");
  // These words must equal the headings written by write_last_section and write_my_presets, since
  // the instruction tells the reader to copy from the section of that name.
  const std::string_view copy_word = f.scope == Scope::change ? "My setup now" : "My presets";
  const std::string copy_line = fmt::format(
      "\"presets\": only the ones I ask for, new or changed, from {}. Leave out the presets I don't mention: "
      "Torvane keeps them. To change one of mine, copy it from \"{}\" and change only what I asked.",
      f.t->source_phrase, copy_word);
  switch (f.scope) {
    case Scope::everything:
      // Without presets the file has to bring both the machine and its presets. With presets
      // already there, the machine becomes optional and only new or changed presets are wanted.
      if (f.mp.empty()) {
        line(fmt::format("\"machine\": my {} and how its G-code is written.", f.t->machine_word));
        line(fmt::format("\"presets\": one for each {} I cut, from {}.", f.t->per_preset_phrase, f.t->source_phrase));
      } else {
        line(fmt::format(
            "\"machine\": my {} and how its G-code is written. Leave it out if I only want presets: Torvane keeps "
            "my machine as it is.",
            f.t->machine_word));
        line(copy_line);
      }
      break;
    case Scope::presets:
      if (f.mp.empty())
        line(fmt::format("\"presets\": only the ones I ask for, from {}.", f.t->source_phrase));
      else
        line(copy_line);
      break;
    case Scope::change:
      line(fmt::format(
          "\"machine\": my {} as \"My setup now\" has it, with only what I asked changed. Leave it out when only "
          "presets change: Torvane keeps my machine as it is.",
          f.t->machine_word));
      line(copy_line);
      break;
  }
  line(
      "\"check\": what I must confirm on the machine before I trust the file, such as measuring the bed travel and "
      "a test cut on scrap.");
  line("\"sources\": the documents you used.");
}

// 6.
void write_units_line(std::string& text) {
  text += "\nLengths are in millimeters, speeds in millimeters per minute and times in seconds, even if I work in inches.\n";
}

// 8.
void write_key_notes(std::string& text, const PromptFacts& f) {
  // A presets-only file carries no machine, so the machine and post keys would only invite
  // unwanted fields. Bevel head keys are added for plasma and waterjet alone.
  if (f.scope != Scope::presets) {
    write_key_notes_section(text, "machine", f.t->machine_key_notes);
    write_key_notes_section(text, "machine.post", f.t->post_key_notes);
    if (f.p == core::Process::Plasma || f.p == core::Process::Waterjet)
      write_key_notes_section(text, "machine.post.bevel", bevel_head_key_notes());
    text += fmt::format(
        "\nLines other than torch_on, torch_off, marker_on and marker_off can use values in braces, which Torvane "
        "fills in as it writes them, in the post's units. {}\n",
        f.t->placeholder_sentence);
  }
  write_key_notes_section(text, "Each preset", f.t->preset_key_notes);
}

// 9.
void write_my_presets(std::string& text, const PromptFacts& f) {
  // Scope::change prints the presets inside its closing section, so a list here would show them
  // twice. With no presets, the heading would stand over an empty list.
  if (f.scope == Scope::change || f.mp.empty()) return;
  text += fmt::format(
      "\n## My presets\nTorvane has these for my machine now. A preset with the same {} as one of these changes it, "
      "and I pick which of its values Torvane takes.\n```json\n",
      f.t->same_preset_phrase);
  text += write_setup_preset_list_text(f.mp);
  text += "\n```\n";
}

// 10.
void write_checks(std::string& text, const PromptFacts& f) {
  text += "\n## 4. What Torvane checks\nTorvane won't take the file until all of this holds.\n";
  // The two subheadings are needed only to separate machine rules from preset rules. With
  // Scope::presets the preset rules stand alone and follow the introduction directly.
  if (f.scope != Scope::presets) {
    text += "For the machine:\n";
    append_items(text, f.t->machine_rules);
    text += "For each preset:\n";
  }
  append_items(text, f.t->preset_rules);
}

// Whether M is its process's generic built-in profile: by id, or, with no
// id, by that profile's controller text.
bool is_generic_profile(const core::MachineProfile& m) {
  const std::string_view generic_id = core::generic_profile_id(m.process);
  if (m.id == generic_id) return true;
  // A different id settles it, even if the controller text matches; the text is compared only for
  // a machine with no id.
  if (!m.id.empty()) return false;
  const auto generic = builtin_profile(m.process, generic_id);
  return generic && generic->controller == m.controller;
}

std::string example_sentence(const PromptFacts& f) {
  const std::string s = fmt::format("Make the presets from {}: the example preset only shows the format.",
                                    f.m ? f.t->source_phrase : std::string_view("the cut charts"));
  if (f.scope == Scope::presets || !f.m) return s;
  // Both sides must be above 0, so a bed of 1500 x 0 counts as not filled in. A filled bed marks
  // the profile as the user's current setup, even a generic one. Without it, a generic profile is
  // presented as a starting point and another profile as a ready-made one to keep.
  const bool bed_set = f.m->bed_mm.x > 0.0 && f.m->bed_mm.y > 0.0;
  if (is_generic_profile(*f.m) && !bed_set)
    return fmt::format(
        "Torvane's starting point for a controller it has no profile for. Write the post from my controller's "
        "documents. {}",
        s);
  if (bed_set) return fmt::format("My current Torvane setup. Keep what is right for my machine and change the rest. {}", s);
  return fmt::format(
      "Torvane's ready-made profile for {}. Its post comes from that controller's documents: keep it unless they or "
      "my G-code say otherwise. The bed is mine to fill in. {}",
      f.m->controller.empty() ? f.m->name : f.m->controller, s);
}

// 12.
void write_last_section(std::string& text, const PromptFacts& f) {
  // Held in a local vector because the spans passed to write_setup_file_example below only point
  // at it.
  const std::vector<SetupPreset> example_only{to_setup_preset(f.e)};
  std::optional<SetupMachine> machine;
  // Stays empty for Scope::presets, so the example is built from the preset alone.
  if (f.m && f.scope != Scope::presets) machine = to_setup_machine(*f.m);
  if (f.scope == Scope::change) {
    const std::string no_presets =
        f.mp.empty()
            ? fmt::format(" It has no presets yet: the one here only shows the format. Make presets from {}.",
                          f.t->source_phrase)
            : std::string();
    text += fmt::format(
        "\n## 5. My setup now\nTorvane's file for my {} and its presets as they are, which is also the example. "
        "Write back the same format, copied from this, so everything I didn't ask about stays as it is. A preset "
        "with the same {} as one of these changes it, and I pick which of its values Torvane takes; for the machine "
        "I pick which changes Torvane takes too.{}\n```json\n",
        f.t->machine_word, f.t->same_preset_phrase, no_presets);
    // Shows all the machine's presets, or the single sample when there are none; no_presets then
    // adds a sentence saying it is only there for the format. Both branches are turned into spans
    // so that the conditional has one type.
    text += write_setup_file_example(machine, f.mp.empty() ? std::span<const SetupPreset>(example_only)
                                                           : std::span<const SetupPreset>(f.mp));
  } else {
    text += "\n## 5. Example\n";
    text += example_sentence(f);
    text += "\n```json\n";
    // One preset is enough here even when the machine has several, because write_my_presets has
    // already listed them.
    text += write_setup_file_example(machine, example_only);
  }
  text += "\n```\n";
}

}  // namespace

void write_key_notes_section(std::string& text, std::string_view title, std::span<const KeyNote> rows) {
  text += fmt::format("\n### {}\n", title);
  for (const auto& row : rows) text += fmt::format("- {}: {}\n", row.key, row.note);
}

std::string_view heights_note_line(core::Process process, core::Heights heights) {
  // Only plasma and waterjet depend on who sets the heights; laser and mill give the same line
  // either way. The lines bring their own bullet and line break, so callers append them as they
  // are.
  const bool program = heights == core::Heights::Program;
  switch (process) {
    case core::Process::Plasma:
      return program ? "- The G-code moves Z, so every preset needs pierce_height_mm, cut_height_mm and plunge_mm_min "
                       "from the cut chart.\n"
                     : "- The controller sets the torch heights, so pierce_height_mm, cut_height_mm and "
                       "plunge_mm_min stay null.\n";
    case core::Process::Laser:
      return "- It cuts with a laser: every preset is a \"Laser\" preset with amps 0, null heights, and its laser "
             "settings.\n";
    case core::Process::Mill:
      return "- It cuts with an end mill: every preset is a \"Mill\" preset with amps and kerf_mm 0, null heights, "
             "and its mill settings.\n";
    case core::Process::Waterjet:
      return program ? "- It cuts with a waterjet and the G-code moves Z: every preset is a \"Waterjet\" preset with "
                       "amps 0, its quality, and pierce_height_mm, cut_height_mm and plunge_mm_min from the cutting "
                       "data.\n"
                     : "- It cuts with a waterjet and the controller sets the head height: every preset is a "
                       "\"Waterjet\" preset with amps 0, null heights, and its quality.\n";
  }
  // Reached only by a value outside the enum, as each case returns.
  return "";
}

std::string materials_line(std::span<const core::ProcessPreset> presets) {
  std::vector<std::string_view> taken;
  for (const auto& preset : presets) {
    const std::string_view material = base::trim_white_space(preset.material);
    if (material.empty()) continue;
    // Drops a name that core::same_material matches to one already taken, so the first spelling
    // met is the one suggested. Blank names were skipped above.
    if (std::any_of(taken.begin(), taken.end(), [&](std::string_view t) { return core::same_material(t, material); }))
      continue;
    taken.push_back(material);
  }
  // An empty result lets the caller append it without leaving a sentence that lists nothing.
  if (taken.empty()) return {};
  return fmt::format("Name materials the way Torvane already does where they fit: {}.\n", fmt::join(taken, ", "));
}

std::string build_setup_prompt(Scope scope, const std::optional<core::MachineProfile>& machine,
                               std::span<const core::ProcessPreset> presets) {
  const PromptFacts f = prompt_facts(scope, machine, presets);
  std::string text;
  write_title_and_introduction(text, f);
  write_ask_first(text, f);
  write_questions(text, f);
  write_research(text, f);
  write_file_instructions(text, f);
  write_units_line(text);
  // Uses all the given presets, not just the machine's own, so names from other machines are
  // offered for reuse too.
  text += materials_line(presets);
  write_key_notes(text, f);
  write_my_presets(text, f);
  write_checks(text, f);
  write_last_section(text, f);
  return text;
}

}  // namespace torvane::setup
