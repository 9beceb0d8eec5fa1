// The reader of an AI assistant's setup answer: finds and checks the setup
// file, builds the machine and presets it describes, ready for the user to
// take, and writes the fix requests that go back to the assistant. It keeps
// nothing and changes none of its inputs.
//
// A saved preset is claimed by at most one preset of an answer: the same-cut
// test allows 0.05 mm of thickness, so two presets of one file that differ
// from each other (6.30 and 6.36 mm) can both match one saved preset (6.33
// mm). The later one is refused as a duplicate of the earlier instead of
// taking the same id, so no two entries of an answer ever share an id.
#pragma once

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
#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"
#include "core/preset/preset_json.hpp"
#include "setup/scope.hpp"
#include "setup/setup_machine.hpp"

namespace torvane::setup {

// A preset of the answer with the saved preset it replaces.
struct SetupPresetEntry {
  core::ProcessPreset preset;                 // with its final id, machine id and bevel rows
  std::optional<core::ProcessPreset> current;  // a copy of the saved preset it replaces

  friend bool operator==(const SetupPresetEntry&, const SetupPresetEntry&) = default;
};

template <class V>
void fields(V& v, SetupPresetEntry& e) {
  v.record("SetupPresetEntry", base::json::refuse_unknown);
  v("preset", e.preset);
  v("current", e.current);
}

struct SetupAnswer {
  std::optional<core::MachineProfile> machine;  // never for the presets scope
  std::vector<SetupPresetEntry> presets;         // in the file's order
  std::vector<std::string> left_out;             // the problems of the presets left out
  std::vector<std::string> check;
  std::vector<std::string> sources;

  friend bool operator==(const SetupAnswer&, const SetupAnswer&) = default;
};

template <class V>
void fields(V& v, SetupAnswer& a) {
  v.record("SetupAnswer", base::json::refuse_unknown);
  v("machine", a.machine);
  v("presets", a.presets);
  v("left_out", a.left_out);
  v("check", a.check);
  v("sources", a.sources);
}

// A usable answer, another kind of machine, or problems (never empty).
using SetupReadOutcome = std::variant<SetupAnswer, OtherMachine, std::vector<std::string>>;

// Reads the reply for `scope` over `target` (the base the page passes, else
// the machine in use, else none), matching presets against `saved_presets`.
// Every fault of the reply is a problem text; the one error is a failed
// random draw for a new id.
expected<SetupReadOutcome, base::Error> read_setup_answer(std::string_view reply, Scope scope,
                                                          const std::optional<core::MachineProfile>& target,
                                                          std::span<const core::ProcessPreset> saved_presets,
                                                          const core::IdRandomSource& draw = core::random_uuid_value);

// The text a new preset's id is made from: "mild-steel-6p35mm-65a" and the
// like, by process.
std::string preset_id_text(const core::ProcessPreset& preset);

// "Dry run the bevel coupon ...": added to check for a head whose tilt side
// is not set yet.
std::string_view bevel_coupon_note();

std::string setup_fix_request_text(std::span<const std::string> problems);
std::string setup_presets_fix_request_text(std::span<const std::string> left_out);

}  // namespace torvane::setup
