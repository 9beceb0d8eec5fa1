/*
 * Answers the version text that the build supplies as TORVANE_VERSION.
 */
#include "app/services/version.hpp"

namespace torvane::app {

std::string_view app_version() { return TORVANE_VERSION; }

}  // namespace torvane::app
