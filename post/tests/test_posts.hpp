// Posts and helpers the G-code tests share.
#pragma once

#include <string>
#include <vector>

#include "core/post/post_config.hpp"
#include "geometry/issue.hpp"
#include "post/gcode_check.hpp"

namespace torvane::post::testing {

using Messages = std::vector<std::string>;

inline const BedRect test_bed{0.0, 0.0, 1000.0, 500.0};

// An mm torch post with controller heights, M03/M05 and no sections.
inline core::PostConfig mm_torch_post() {
  core::PostConfig post;
  post.units = core::WorkUnits::mm;
  post.heights = core::Heights::Controller;
  post.torch_on = "M03";
  post.torch_off = "M05";
  return post;
}

// The findings' messages in order.
inline Messages messages(const std::vector<geometry::Issue>& issues) {
  Messages out;
  for (const geometry::Issue& i : issues) out.push_back(i.message);
  return out;
}

}  // namespace torvane::post::testing
