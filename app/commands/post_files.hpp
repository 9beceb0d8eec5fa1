// The post settings of a machine through files the user chooses: the command
// frame (state lock, admin lock, app errors, log line) around the post file's
// writer and reader, with the SheetCAM conversion handed to the reader.
#pragma once

#include <filesystem>
#include <span>

#include "app/app_error.hpp"
#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "base/expected.hpp"
#include "core/post/post_config.hpp"
#include "post/post_file.hpp"

namespace torvane::app {

// Settings that fail their check are refused and nothing is written; logs
// "exported post" with the path after the write.
expected<void, AppError> export_post(AppState& state, std::filesystem::path path, core::PostConfig post);

// A settings file (extension "json" in any case) or a SheetCAM post read on
// top of the machine in use's post (the defaults without a machine). Changes
// nothing; the settings' problems are answered, never refused.
expected<post::PostFile, AppError> read_post_file(AppState& state, std::filesystem::path path);

// The rows of export_post and read_post_file.
std::span<const CommandRow> post_file_commands();

}  // namespace torvane::app
