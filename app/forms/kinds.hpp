// The kinds of argument values on the command channel: every kind and record
// is read from the call's parsed value by the JSON layer's value road with the
// channel's options; a form with a reading of its own specialises FormReader.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"

namespace torvane::app::forms {

using base::json::RepeatedKey;
using base::json::Usize;

// The channel reads enumerations from a name or {"Name": null} only, and a
// variant whose content is no object expects "struct variant".
inline constexpr base::json::ReadOptions channel_read_options{.allow_empty_object_enum = false,
                                                              .plain_struct_variant_text = true};

// `repeated`: the keys the call's text gave twice at or below this value, for
// the forms that refuse them.
template <class T>
struct FormReader {
  static expected<T, base::Error> read(const nlohmann::json& value,
                                       std::span<const RepeatedKey> /*repeated*/) {
    return base::json::read_value<T>(value, channel_read_options);
  }
};

template <class T>
expected<T, base::Error> read_form(const nlohmann::json& value, std::span<const RepeatedKey> repeated = {}) {
  return FormReader<T>::read(value, repeated);
}

// A PIN or an access token. A value of another kind is refused naming only
// its kind ("invalid type: integer, expected a string"), so the secret never
// reaches a message, the page's error report or the log.
struct SecretText {
  std::string text;
  friend bool operator==(const SecretText&, const SecretText&) = default;
};

template <>
struct FormReader<SecretText> {
  static expected<SecretText, base::Error> read(const nlohmann::json& value,
                                                std::span<const RepeatedKey> repeated);
};

}  // namespace torvane::app::forms
