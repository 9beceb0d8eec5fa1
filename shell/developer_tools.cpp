// Kept apart from the window so that a test can link a release build's answer.
#include "shell/window.hpp"

namespace torvane::shell {

bool developer_tools_allowed() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

}  // namespace torvane::shell
