// The base layer's error: a user sentence. Higher layers have their own error
// types and map this one into them.
#pragma once

#include <string>

namespace torvane::base {

struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace torvane::base
