/*
 * Gives typed entry points to the JSON codecs, whose field declarations decide what is accepted
 * and written. Readers pass through from_text or from_value, and the sub-records' writers through
 * pretty, compact and to_value, which unwrap the result. The profile's own writers hand the result
 * back unopened, because its folder path can fail to encode. The machine file's loader and writer
 * at the end build on these same functions and change only the error type.
 */
#include "core/machine/machine_json.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/json/messages.hpp"

namespace torvane::core {

namespace json = base::json;

namespace {

template <class T>
expected<T, base::Error> from_text(std::string_view text) {
  return json::read_text<T>(text);
}
template <class T>
expected<T, base::Error> from_value(const nlohmann::json& value) {
  return json::read_value<T>(value);
}
// Records without a path cannot fail to write.
template <class T>
std::string pretty(const T& r) {
  // Dereferenced without a check, which holds only while the type's write cannot fail. A record
  // that gains a path must return the expected itself, as the profile's writers do.
  return *json::write_text(r, json::Style::indented);
}
template <class T>
std::string compact(const T& r) {
  return *json::write_text(r, json::Style::compact);
}
template <class T>
nlohmann::json to_value(const T& r) {
  return *json::write_value(r);
}

}  // namespace

expected<MachineProfile, base::Error> deserialize_machine_profile_from_json_text(std::string_view text) {
  return from_text<MachineProfile>(text);
}
expected<MachineProfile, base::Error> deserialize_machine_profile_from_value(const nlohmann::json& value) {
  return from_value<MachineProfile>(value);
}

// Defines two readers and three writers for one record. `name` is pasted into the function names,
// so (Bed, bed) gives deserialize_bed_from_json_text; it has to match the header, or the declared
// function stays without a definition. MachineProfile is kept out because its writers return
// expected.
#define TORVANE_MACHINE_RECORD(Type, name)                                                            \
  expected<Type, base::Error> deserialize_##name##_from_json_text(std::string_view text) {            \
    return from_text<Type>(text);                                                                     \
  }                                                                                                   \
  expected<Type, base::Error> deserialize_##name##_from_json_value(const nlohmann::json& value) {     \
    return from_value<Type>(value);                                                                   \
  }                                                                                                   \
  std::string serialize_##name##_pretty(const Type& r) { return pretty(r); }                          \
  std::string serialize_##name##_compact(const Type& r) { return compact(r); }                        \
  nlohmann::json serialize_##name##_to_value(const Type& r) { return to_value(r); }

TORVANE_MACHINE_RECORD(Bed, bed)
TORVANE_MACHINE_RECORD(StockSize, stock_size)
TORVANE_MACHINE_RECORD(MilledLayer, milled_layer)
TORVANE_MACHINE_RECORD(CornerSlowdown, corner_slowdown)
#undef TORVANE_MACHINE_RECORD

expected<CutDirection, base::Error> deserialize_cut_direction_from_json_text(std::string_view text) {
  return from_text<CutDirection>(text);
}

// Two layers to test: the outer result tells whether the text was read, the inner optional whether
// it named a folder. A successful read of null holds no path.
expected<std::optional<std::filesystem::path>, base::Error> deserialize_optional_folder_path_from_json_text(
    std::string_view text) {
  return from_text<std::optional<std::filesystem::path>>(text);
}

expected<std::optional<CornerSlowdown>, base::Error> deserialize_optional_corner_slowdown_from_json_text(
    std::string_view text) {
  return from_text<std::optional<CornerSlowdown>>(text);
}

expected<std::size_t, base::Error> identify_machine_profile_field(std::string_view key) {
  // The list comes from the same declaration the readers use, so a field's number is its place
  // there: "schema" gives 0 and "id" gives 1. A key inserted in the middle shifts the number of
  // every key after it.
  const auto& fl = json::detail::default_fields<MachineProfile>();
  std::vector<std::string_view> names;
  names.reserve(fl.size());
  for (std::size_t i = 0; i < fl.size(); ++i) {
    if (fl.data()[i].name == key) return i;
    // Names are gathered during the search, so by the time a key has missed them all the list for
    // the error message is complete.
    names.push_back(fl.data()[i].name);
  }
  return unexpected(base::Error{json::msg::unknown_field(key, names)});
}

expected<std::string, base::Error> serialize_machine_profile_pretty(const MachineProfile& profile) {
  return json::write_text(profile, json::Style::indented);
}
expected<std::string, base::Error> serialize_machine_profile_compact(const MachineProfile& profile) {
  return json::write_text(profile, json::Style::compact);
}
expected<nlohmann::json, base::Error> serialize_machine_profile_to_value(const MachineProfile& profile) {
  return json::write_value(profile);
}

expected<MachineProfile, SettingsLoadError> load_machine_profile_text(std::string_view text) {
  LoaderSpec<MachineProfile> spec;
  // Both readers are set because they serve different input: the text reader can name line and
  // column in its errors, while the value reader takes JSON that is already parsed and has no
  // positions left.
  spec.read_text = &deserialize_machine_profile_from_json_text;
  spec.read_value = &deserialize_machine_profile_from_value;
  spec.migrate = &migrate_machine_profile_value;
  return load_settings_text(text, spec);
}

expected<std::string, CoreError> write_machine_profile_json(const MachineProfile& profile) {
  auto text = serialize_machine_profile_pretty(profile);
  // Wraps the encoder's error in CoreError, the type the file writing functions also return, so a
  // caller can pass on either failure unchanged.
  if (!text) return unexpected(CoreError{CoreError::Encode{std::move(text.error())}});
  return std::move(*text);
}

}  // namespace torvane::core
