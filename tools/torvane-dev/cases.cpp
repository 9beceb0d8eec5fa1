// Independent cases of a subcommand run side by side on base's parallel loop.
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/parallel.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {

void for_each_case(std::size_t n, const std::function<void(std::size_t)>& body) {
  std::vector<std::string> errors(n);
  std::vector<char> failed(n, 0);
  (void)base::parallel_for(0, n, 0, [&](std::size_t i) {
    try {
      body(i);
    } catch (const std::exception& e) {
      failed[i] = 1;
      errors[i] = e.what();
    } catch (...) {
      failed[i] = 1;
      errors[i] = "unknown error";
    }
  });
  for (std::size_t i = 0; i < n; ++i)
    if (failed[i]) throw std::runtime_error(errors[i]);
}

}  // namespace torvane::dev
