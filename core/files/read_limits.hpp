// How large a file each reader of a user's file takes. A file given by a
// path may be anything (a device, a sparse file of terabytes), so every
// reader names its bound and a larger file is refused before it is read.
#pragma once

#include <cstdint>

namespace torvane::core {

// Job documents and autosaves: their parts' outlines (from drawings of up
// to the drawing limit), notes and layout. Generous, so that no job the
// program saved is refused when it is opened again.
inline constexpr std::uint64_t job_file_limit = std::uint64_t{128} << 20;
// Preset, post-processor, tool-table and setup files: settings text.
inline constexpr std::uint64_t settings_file_limit = std::uint64_t{4} << 20;
// An AI assistant's answer, as the setup-file format bounds it.
inline constexpr std::uint64_t setup_answer_limit = std::uint64_t{1} << 20;
// Drawings to import: real shop drawings stay far below this.
inline constexpr std::uint64_t drawing_file_limit = std::uint64_t{512} << 20;

}  // namespace torvane::core
