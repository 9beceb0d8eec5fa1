/*
 * Turns preset records into JSON and back by handing each to the shared codec, so keys and
 * defaults stay in the header's `fields` functions. Private templates do the writing, and two
 * macros stamp out the public functions over them and over the codec's readers. A preset file
 * takes a longer path: `load_preset_text` gives `load_settings_text` the functions for reading,
 * migrating and checking.
 */
#include "core/preset/preset_json.hpp"

#include <nlohmann/json.hpp>

#include "core/preset/preset_validate.hpp"

namespace torvane::core {

namespace json = base::json;

namespace {

// The records hold no path, the one value whose write can fail, so the
// writers below never see a failed sink.
template <class T>
void write_pretty(std::string& out, const T& record, std::size_t depth) {
  if (depth == 0) {
    json::Codec<T>::write(*json::text_sink(out, json::Style::indented), record);
    return;
  }
  // Written at depth 0, then every line after the first moved in: a line
  // break in the output is always layout, since strings escape theirs.
  std::string text;
  json::Codec<T>::write(*json::text_sink(text, json::Style::indented), record);
  // A guess at the final size: 64 * depth covers 32 line breaks at 2 * depth spaces each. A longer
  // record still works, as the string grows by itself.
  out.reserve(out.size() + text.size() + 64 * depth);
  for (char c : text) {
    out += c;
    // The first line gets no indent because the enclosing writer has already placed the cursor,
    // usually after a key. At depth 1 a field indented by 2 spaces ends up at 4, and the closing
    // brace at 2.
    if (c == '\n') out.append(2 * depth, ' ');
  }
}

template <class T>
void write_compact(std::string& out, const T& record) {
  json::Codec<T>::write(*json::text_sink(out, json::Style::compact), record);
}

template <class T>
nlohmann::json write_value(const T& record) {
  nlohmann::json out;
  // What `value_sink` returns is a temporary that lasts until the semicolon, so the sink is made
  // and written through in one statement, before `out` is returned.
  json::Codec<T>::write(*json::value_sink(out), record);
  return out;
}

// A one-argument form whose address fits the loader's table; default arguments are not part of a
// function pointer's type.
expected<ProcessPreset, base::Error> read_stored_text(std::string_view text) {
  return json::read_text<ProcessPreset>(text);
}
expected<ProcessPreset, base::Error> read_stored_value(const nlohmann::json& value) {
  return json::read_value<ProcessPreset>(value);
}

}  // namespace

// `name` is pasted into the function names: (Lead, lead) defines `deserialize_lead_from_json_text`
// and `deserialize_lead_from_json_value`. The default for `options` stays in the header, since C++
// forbids giving it twice.
#define TORVANE_PRESET_READERS(Type, name)                                                       \
  expected<Type, base::Error> deserialize_##name##_from_json_text(                               \
      std::string_view text, const json::ReadOptions& options) {                                 \
    return json::read_text<Type>(text, options);                                                 \
  }                                                                                              \
  expected<Type, base::Error> deserialize_##name##_from_json_value(                              \
      const nlohmann::json& value, const json::ReadOptions& options) {                           \
    return json::read_value<Type>(value, options);                                               \
  }
// Keep this list equal to the header's: a type missing here still compiles, but callers of its
// readers fail to link. The three enumerations have readers but no writers of their own.
TORVANE_PRESET_READERS(ProcessPreset, process_preset)
TORVANE_PRESET_READERS(Lead, lead)
TORVANE_PRESET_READERS(SmallHoles, small_holes)
TORVANE_PRESET_READERS(MillSettings, mill_settings)
TORVANE_PRESET_READERS(Tabs, tabs)
TORVANE_PRESET_READERS(OnionSkin, onion_skin)
TORVANE_PRESET_READERS(LaserSettings, laser_settings)
TORVANE_PRESET_READERS(WaterjetSettings, waterjet_settings)
TORVANE_PRESET_READERS(BevelRow, bevel_row)
TORVANE_PRESET_READERS(Process, process)
TORVANE_PRESET_READERS(LeadKind, lead_kind)
TORVANE_PRESET_READERS(DogboneStyle, dogbone_style)
#undef TORVANE_PRESET_READERS

#define TORVANE_PRESET_WRITERS(Type, name)                                                 \
  void serialize_##name##_pretty(std::string& out, const Type& record, std::size_t depth) { \
    write_pretty(out, record, depth);                                                      \
  }                                                                                        \
  void serialize_##name##_compact(std::string& out, const Type& record) {                  \
    write_compact(out, record);                                                            \
  }                                                                                        \
  nlohmann::json serialize_##name##_to_value(const Type& record) { return write_value(record); }
TORVANE_PRESET_WRITERS(ProcessPreset, preset)
TORVANE_PRESET_WRITERS(MillSettings, mill_settings)
TORVANE_PRESET_WRITERS(LaserSettings, laser_settings)
TORVANE_PRESET_WRITERS(WaterjetSettings, waterjet_settings)
TORVANE_PRESET_WRITERS(Tabs, tabs)
TORVANE_PRESET_WRITERS(OnionSkin, onion_skin)
TORVANE_PRESET_WRITERS(Lead, lead)
TORVANE_PRESET_WRITERS(SmallHoles, small_holes)
TORVANE_PRESET_WRITERS(BevelRow, bevel_row)
#undef TORVANE_PRESET_WRITERS

std::string preset_pretty_text(const ProcessPreset& preset) {
  std::string out;
  write_pretty(out, preset, 0);
  return out;
}

std::string preset_compact_text(const ProcessPreset& preset) {
  std::string out;
  write_compact(out, preset);
  return out;
}

expected<ProcessPreset, SettingsLoadError> load_preset_text(std::string_view text) {
  // Built once, on the first call, and shared by later ones; it holds only function pointers.
  // Designated initializers must follow the member order of `LoaderSpec`.
  static const LoaderSpec<ProcessPreset> spec{
      .read_text = &read_stored_text,
      .read_value = &read_stored_value,
      .migrate = &strip_schema1_verified_key,
      .check = &validate_process_preset,
  };
  return load_settings_text(text, spec);
}

}  // namespace torvane::core
