/*
 * Reads a secret argument straight from the parsed value, not through the shared value reader, and
 * words a refusal from the value's kind alone. The repeated keys go unused, since a string holds
 * none.
 */
#include "app/forms/kinds.hpp"

#include "base/json/messages.hpp"

namespace torvane::app::forms {

namespace {

std::string_view kind_word(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      return "boolean";
    // The parser stores 7 as unsigned and -7 as signed, so both count as integers; 7.0 is a float.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer";
    case nlohmann::json::value_t::number_float:
      return "floating point";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      return base::json::msg::found_sequence;
    case nlohmann::json::value_t::object:
      return base::json::msg::found_map;
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "null";
}

}  // namespace

expected<SecretText, base::Error> FormReader<SecretText>::read(const nlohmann::json& value,
                                                               std::span<const RepeatedKey>) {
  // Must come before get, which throws on a value that is not a string.
  if (!value.is_string())
    return unexpected(
        base::Error{base::json::msg::invalid_type(kind_word(value), base::json::msg::a_string)});
  return SecretText{value.get<std::string>()};
}

}  // namespace torvane::app::forms
