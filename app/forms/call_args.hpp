// A call's arguments as the command wrappers see them: the call's JSON text
// parsed once into a tree (keys in byte order, the last of a repeated key
// kept and the repeat recorded), and the reading of one argument by its key.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/forms/argument_text.hpp"
#include "app/forms/kinds.hpp"
#include "base/expected.hpp"

namespace torvane::app::forms {

struct CallArgs {
  nlohmann::json value;
  // Keys the text gave twice in one object, in text order.
  std::vector<RepeatedKey> repeated;
};

// Fails with "command arguments are not valid JSON: {reason at line L column C}";
// the call is then rejected with that text and nothing runs.
expected<CallArgs, std::string> parse_call_arguments(std::string_view text);

// The argument's value, or null when the arguments are not an object or do
// not hold the key.
const nlohmann::json* find_argument(const CallArgs& args, std::string_view key);

// The repeated keys whose object lies at /key or below it.
std::vector<RepeatedKey> repeated_keys_below(const CallArgs& args, std::string_view key);

// One required argument: the missing-key message when the key is absent, the
// form's reading message otherwise, each as the failure text of the call.
template <class T>
expected<T, std::string> read_command_argument(const CallArgs& args, std::string_view command,
                                               std::string_view key) {
  const nlohmann::json* value = find_argument(args, key);
  if (!value) return unexpected(argument_failure_text(command, key, missing_key_message(command, key)));
  auto read = read_form<T>(*value, repeated_keys_below(args, key));
  if (!read) return unexpected(argument_failure_text(command, key, read.error().message));
  return std::move(*read);
}

// One optional argument: absent when the key is missing or its value is null.
template <class T>
expected<std::optional<T>, std::string> read_optional_command_argument(const CallArgs& args,
                                                                       std::string_view command,
                                                                       std::string_view key) {
  const nlohmann::json* value = find_argument(args, key);
  if (!value || value->is_null()) return std::optional<T>{};
  auto read = read_form<T>(*value, repeated_keys_below(args, key));
  if (!read) return unexpected(argument_failure_text(command, key, read.error().message));
  return std::optional<T>{std::move(*read)};
}

}  // namespace torvane::app::forms
