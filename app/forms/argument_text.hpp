// The two texts of an argument that cannot be read: the missing-key message
// and the failure text the page receives as a bare string.
#pragma once

#include <string>
#include <string_view>

namespace torvane::app::forms {

// "command check_layout missing required key layout"
inline std::string missing_key_message(std::string_view name, std::string_view key) {
  std::string out = "command ";
  out.append(name).append(" missing required key ").append(key);
  return out;
}

// "invalid args `layout` for command `check_layout`: {message}"
inline std::string argument_failure_text(std::string_view name, std::string_view key,
                                         std::string_view message) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(name).append("`: ").append(message);
  return out;
}

}  // namespace torvane::app::forms
