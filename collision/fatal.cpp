/*
 * Turns a message into a thrown InvariantError, which holds its own copy of the text.
 */
#include "collision/fatal.hpp"

namespace torvane::collision {

void fatal(const std::string& message) { throw InvariantError(message); }

}  // namespace torvane::collision
