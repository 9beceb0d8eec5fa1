// What a valid post is for one cutting process: every problem of a
// PostConfig as (field path, sentence) pairs in a fixed order, and the list
// of placeholders that the post's sections use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/post/post_config.hpp"
#include "core/post/post_template.hpp"
#include "core/preset/process.hpp"
#include "geometry/field_checks.hpp"

namespace torvane::core {

// Every problem of the post for that process, paths beginning with
// `prefix` ("post." inside a machine profile); an empty list means valid.
// The list is returned unfinished: the caller finishes, merges or joins it.
// The sentences name the torch, the laser or the jet after the process.
geometry::field_problem_list validate_post_config(const PostConfig& post, std::string_view prefix,
                                                  Process process);

// validate_post_config with no prefix and the process Plasma: the check of
// a post exported to or read from a file of its own.
geometry::field_problem_list check_post_config(const PostConfig& post);

// The distinct placeholders used by the lines of the eight sections, in the
// order of first use; a line that does not parse contributes nothing. The
// codes and the bevel head's lines are not looked at.
std::vector<Placeholder> section_placeholders(const PostConfig& post);

// What the post allows but most likely gets wrong, as user sentences: a
// G92 that the footer never cancels (G92.1) stays in force after the program
// and moves the next one.
std::vector<std::string> post_warnings(const PostConfig& post);

}  // namespace torvane::core
