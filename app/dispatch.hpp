// The command handler: every call of the page arrives here and is matched by
// its exact name against the command table. `lock` and `cancel_arrange` run
// inside the handler and are answered before it returns; every other command
// becomes a detached task on the command workers, which parses and reads its
// arguments, runs its body and answers. An unknown name is left to the shell,
// which answers "Command <name> not found" (404 over HTTP).
//
// The shell calls the handler on the page server's own workers, never on the
// window's main loop: `lock` waits there for the state's lock (which a long
// generate or import may hold for seconds) without freezing the window, and
// is still answered before the handler returns.
#pragma once

#include <span>

#include "app/services/state.hpp"
#include "app/wrapper.hpp"
#include "shell/call.hpp"

namespace torvane::app {

// Every command of the program, sorted by name.
std::span<const CommandRow> app_command_table();

// The application commands (lock, cancel_arrange, take_opened, open_website,
// diagnostics), in any order; the table gathers them with the other families.
std::span<const CommandRow> app_commands();

// The row of a command named exactly so, or null.
const CommandRow* find_command(std::span<const CommandRow> table, std::string_view name);

// The shell's command handler over a sorted table: false, without touching the
// call, when no row has the name.
bool dispatch_call(std::span<const CommandRow> table, AppContext& context, shell::Call call);

bool dispatch_app_command(AppContext& context, shell::Call call);

}  // namespace torvane::app
