// The setup file an AI assistant answers with: finding it in the reply, the
// structural check of its machine and presets against templates written in
// the same form, its text lists, and every problem text the format gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "core/preset/process.hpp"

namespace torvane::setup {

// The one version of the format, and the longest reply that is read.
inline constexpr std::uint64_t setup_format_version = 1;
inline constexpr std::size_t max_setup_reply_bytes = 1048576;

// The problem texts, in one place.
std::string answer_too_long_problem();
std::string no_setup_file_problem();
std::string invalid_json_problem(std::string_view reader_error);
std::string newer_format_problem(std::string_view given);
std::string format_version_problem();
std::string unknown_top_level_key_problem(std::string_view key);
std::string presets_not_a_list_problem();
std::string text_list_not_a_list_problem(std::string_view key);
std::string text_item_not_text_problem(std::string_view key, std::size_t index);
std::string wrong_kind_problem(std::string_view path, std::string_view want, std::string_view given);
std::string null_not_allowed_problem(std::string_view path, std::string_view want);
std::string not_whole_number_problem(std::string_view path, std::string_view number);
std::string unknown_setting_problem(std::string_view path);

// True when the text holds "torvane_setup" anywhere.
bool mentions_setup_key(std::string_view text);

// The file's top-level object, or the one problem that ends the reading:
// fenced blocks last to first, then the whole reply, then the text from
// the first "{" to the last "}". Parsing is strict and refuses a key given
// twice.
expected<nlohmann::json, std::string> find_setup_file(std::string_view reply);

// The texts of `check` or `sources`: trimmed, empty ones dropped; missing or
// null gives none. Problems are appended.
std::vector<std::string> read_text_list(const nlohmann::json& file, std::string_view key,
                                        std::vector<std::string>& problems);

// "true or false", "a whole number", "a number", "text in quotes",
// "a list [...]", "an object {...}"; "null" for null.
std::string_view json_type_word(const nlohmann::json& value);

// The number as the JSON writer writes it (3.0 as "3.0", -3 as "-3").
std::string json_number_text(const nlohmann::json& number);

// Compares `value` with `templ`, appending one problem per fault. The message
// path names the place for the user (list indices included); the relative
// path (without indices) is what `may_be_null` lists.
void check_against_template(std::string_view message_path, std::string_view relative_path,
                            const nlohmann::json& value, const nlohmann::json& templ,
                            std::span<const std::string_view> may_be_null, std::vector<std::string>& problems);

// The relative paths that may hold null in a machine and in a preset of a
// machine of `process` (a Mill preset's optional mill settings added).
std::span<const std::string_view> machine_may_be_null_paths();
std::span<const std::string_view> preset_may_be_null_paths(core::Process process);

}  // namespace torvane::setup
