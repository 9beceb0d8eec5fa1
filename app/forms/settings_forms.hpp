// The answers of the settings commands: the start-up picture of bootstrap,
// the machine list, the preset list
// that every preset command sends back (each preset with the texts of the
// preset files that could not be read), the saved, imported and copied preset
// answers, the cost rates with the problem of the stored costs file, the
// tool-table rows and the setup assistant's answer; and the fill values of a
// tool-table import as the page sends them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/forms/job_forms.hpp"
#include "base/json/record.hpp"
#include "core/stock/costs.hpp"
#include "core/machine/machine.hpp"
#include "core/machine/machine_json.hpp"
#include "core/preset/preset.hpp"
#include "core/preset/preset_json.hpp"
#include "setup/scope.hpp"
#include "setup/setup_answer.hpp"
#include "setup/sheetcam_presets.hpp"

// Declared in the record's own namespace, where argument-dependent lookup
// finds it. Lenient: unknown keys are skipped; every value may be absent or
// null, and an array gives up to four in this order.
namespace torvane::setup {

template <class V>
void fields(V& v, ImportFill& f) {
  namespace json = base::json;
  v.record("ImportFill", json::skip_unknown);
  v("lead_in", f.lead_in, json::defaulted);
  v("pierce_delay_s", f.pierce_delay_s, json::defaulted);
  v("part_spacing_mm", f.part_spacing_mm, json::defaulted);
  v("edge_margin_mm", f.edge_margin_mm, json::defaulted);
}

}  // namespace torvane::setup

namespace torvane::app::forms {

// One machine of the page's machine list.
struct MachineSummary {
  std::string id;
  std::string name;
  std::string controller;
  core::Process process = core::Process::Plasma;
};
template <class V>
void fields(V& v, MachineSummary& m) {
  v.record("MachineSummary", base::json::skip_unknown);
  v("id", m.id);
  v("name", m.name);
  v("controller", m.controller);
  v("process", m.process);
}

// The machine in use and the summaries of every machine.
struct MachineList {
  core::MachineProfile machine;
  std::vector<MachineSummary> machines;
};
template <class V>
void fields(V& v, MachineList& l) {
  v.record("MachineList", base::json::skip_unknown);
  v("machine", l.machine);
  v("machines", l.machines);
}

struct PresetEntry {
  core::ProcessPreset preset;
};
template <class V>
void fields(V& v, PresetEntry& e) {
  v.record("PresetEntry", base::json::skip_unknown);
  v("preset", e.preset);
}

// The preset list: the answer of delete_preset, and `presets` of the other
// preset answers.
struct PresetDeleted {
  std::vector<PresetEntry> presets;
  std::vector<std::string> problems;  // one per preset file that was skipped
};
template <class V>
void fields(V& v, PresetDeleted& l) {
  v.record("PresetDeleted", base::json::skip_unknown);
  v("presets", l.presets);
  v("problems", l.problems);
}

struct PresetSaved {
  PresetDeleted presets;
  std::string id;  // of the saved preset
};
template <class V>
void fields(V& v, PresetSaved& s) {
  v.record("PresetSaved", base::json::skip_unknown);
  v("presets", s.presets);
  v("id", s.id);
}

struct PresetsSaved {
  PresetDeleted presets;
  std::vector<std::string> added;     // names of the presets written, in order
  std::vector<std::string> problems;  // one sentence per preset not written
};
template <class V>
void fields(V& v, PresetsSaved& s) {
  v.record("PresetsSaved", base::json::skip_unknown);
  v("presets", s.presets);
  v("added", s.added);
  v("problems", s.problems);
}

struct PresetCopied {
  PresetDeleted presets;
  std::optional<std::string> replaced;  // the name of the preset the copy took the place of
};
template <class V>
void fields(V& v, PresetCopied& c) {
  v.record("PresetCopied", base::json::skip_unknown);
  v("presets", c.presets);
  v("replaced", c.replaced);
}

struct CostsAnswer {
  core::CostRates rates;
  std::optional<std::string> problem;  // why costs.json could not be read
};
template <class V>
void fields(V& v, CostsAnswer& a) {
  v.record("CostsAnswer", base::json::skip_unknown);
  v("rates", a.rates);
  v("problem", a.problem);
}

// Everything the page needs for its first screen.
struct BootstrapInfo {
  std::string app_version;
  std::string computer_name;  // "" when the system names none as text
  std::filesystem::path data_dir;
  bool has_pin = false;
  bool admin = false;
  std::optional<core::MachineProfile> machine;
  std::optional<std::string> machine_problem;
  std::vector<MachineSummary> machines;
  std::vector<core::MachineProfile> templates;
  PresetDeleted presets;
  std::vector<RecentEntry> recent;
  std::vector<core::AutosaveEntry> recovery;
  std::optional<std::filesystem::path> open_path;
  std::vector<std::filesystem::path> import_paths;
};
template <class V>
void fields(V& v, BootstrapInfo& b) {
  v.record("BootstrapInfo", base::json::skip_unknown);
  v("app_version", b.app_version);
  v("computer_name", b.computer_name);
  v("data_dir", b.data_dir);
  v("has_pin", b.has_pin);
  v("admin", b.admin);
  v("machine", b.machine);
  v("machine_problem", b.machine_problem);
  v("machines", b.machines);
  v("templates", b.templates);
  v("presets", b.presets);
  v("recent", b.recent);
  v("recovery", b.recovery);
  v("open_path", b.open_path);
  v("import_paths", b.import_paths);
}

// The answer of read_tool_library: the file's name and one row per tool.
struct ToolLibrary {
  std::string file_name;
  std::vector<setup::ToolLibraryRow> rows;
};
template <class V>
void fields(V& v, ToolLibrary& t) {
  v.record("ToolLibrary", base::json::skip_unknown);
  v("file_name", t.file_name);
  v("rows", t.rows);
}

// The answer of ai_read and ai_read_file: what the setup file proposes, or
// the problems with the text to send back, or the other kind of machine.
struct AiAnswer {
  std::optional<setup::SetupAnswer> answer;
  std::vector<std::string> problems;
  std::optional<std::string> fix_request;
  std::optional<setup::OtherMachine> other_machine;
};
template <class V>
void fields(V& v, AiAnswer& a) {
  v.record("AiAnswer", base::json::skip_unknown);
  v("answer", a.answer);
  v("problems", a.problems);
  v("fix_request", a.fix_request);
  v("other_machine", a.other_machine);
}

}  // namespace torvane::app::forms
