// Paths the user picks (file dialogs, drops) handed to the page as text. A
// Linux file name is any bytes, but the page speaks JSON, which holds only
// Unicode text. A path that is not UTF-8 goes to the page as
// "torvane-path:<n>:" and its text with U+FFFD for every bad subpart, and the
// page hands that text back unchanged (or with more appended, as a save name's
// extension) in any path argument: the true bytes stay here, so the replaced
// text is never used as a path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace torvane::base {

// The path itself when it is UTF-8; otherwise its token text. One path keeps
// one token for the life of the process.
std::string page_text_for_path(const std::filesystem::path& path);

// The path a page text names: a token text gives its true path with whatever
// the page appended; any other text is the path itself. A token this process
// never made (or whose text the page changed) is refused with a message for
// the user.
expected<std::filesystem::path, std::string> path_from_page_text(std::string_view text);

}  // namespace torvane::base
