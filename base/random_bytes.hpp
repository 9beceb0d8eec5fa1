// Random bytes from the kernel, for salts, tokens and ids.
#pragma once

#include <cstddef>
#include <span>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace torvane::base {

// Fills the whole span from getrandom, retrying on EINTR and short reads.
expected<void, Error> random_bytes(std::span<std::byte> out);

}  // namespace torvane::base
