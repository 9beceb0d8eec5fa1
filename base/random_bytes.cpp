/*
 * Each getrandom call asks for just the part still unfilled; an empty span succeeds without a
 * system call.
 */
#include "base/random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace torvane::base {

expected<void, Error> random_bytes(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Earlier rounds may already have written the first done bytes.
      return unexpected(Error{std::string("couldn't read random bytes: ") + std::strerror(errno)});
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace torvane::base
