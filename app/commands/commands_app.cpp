// The rows of the application commands built so far: admin lock, arrange
// cancel, handed-over files, the maker's web pages, diagnostics and the
// drive eject.
#include <array>

#include "app/commands/app_bodies.hpp"
#include "app/dispatch.hpp"
#include "app/services/drives.hpp"
#include "app/services/startup_files.hpp"
#include "app/services/website.hpp"

namespace torvane::app {

namespace {

constexpr std::array<CommandRow, 6> app_rows = {
    command_row<&lock, GivenState>("lock", Runs::handler),
    command_row<&cancel_arrange, GivenState>("cancel_arrange", Runs::handler),
    command_row<&take_opened, GivenHanded>("take_opened", Runs::task),
    command_row<&open_website, Arg<"page", forms::WebPage>>("open_website", Runs::task),
    command_row<&diagnostics, GivenState>("diagnostics", Runs::task),
    command_row<&eject_drive, Arg<"root", std::filesystem::path>>("eject_drive", Runs::task),
};

}  // namespace

std::span<const CommandRow> app_commands() { return app_rows; }

}  // namespace torvane::app
