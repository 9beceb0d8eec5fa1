/*
 * Parses a call's argument text, looks up single arguments by key, and picks out the repeated keys
 * that the parser noted inside one argument.
 */
#include "app/forms/call_args.hpp"

#include "base/json/plain.hpp"

namespace torvane::app::forms {

expected<CallArgs, std::string> parse_call_arguments(std::string_view text) {
  CallArgs args;
  auto value = base::json::parse_text(text, base::json::Duplicates::last_wins, &args.repeated);
  if (!value) return unexpected("command arguments are not valid JSON: " + value.error().message);
  args.value = std::move(*value);
  return args;
}

const nlohmann::json* find_argument(const CallArgs& args, std::string_view key) {
  // Valid JSON that isn't an object, such as a list, counts as having no arguments.
  if (!args.value.is_object()) return nullptr;
  const auto& members = args.value.get_ref<const nlohmann::json::object_t&>();
  auto it = members.find(std::string(key));
  return it == members.end() ? nullptr : &it->second;
}

std::vector<RepeatedKey> repeated_keys_below(const CallArgs& args, std::string_view key) {
  std::vector<RepeatedKey> below;
  if (args.repeated.empty()) return below;
  std::string top = "/";
  // A top-level key holding "~" or "/" is spelt escaped in the pointers.
  for (char c : key) top += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
  for (const RepeatedKey& r : args.repeated) {
    const std::string_view object = r.object;
    // The match must end at a whole key: for "doc", "/doc" and "/doc/parts" count but "/docs"
    // doesn't. Repeats in the top-level object itself are left out.
    if (object.starts_with(top) && (object.size() == top.size() || object[top.size()] == '/'))
      below.push_back(r);
  }
  return below;
}

}  // namespace torvane::app::forms
