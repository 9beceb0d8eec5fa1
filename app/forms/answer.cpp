/*
 * Logs the key of a lossily written field, without the text itself.
 */
#include "app/forms/answer.hpp"

#include "app/services/log.hpp"

namespace torvane::app::forms {

void warn_lossy_text(std::string_view key) {
  log_warn("torvane_app::forms", "wrote a path that isn't valid UTF-8", {{"field", key}});
}

}  // namespace torvane::app::forms
