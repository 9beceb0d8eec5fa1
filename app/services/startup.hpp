// Bringing the program up and taking it down: the setup step that names the
// folders, adopts the former product's data folder once, starts the file log
// and registers the state; the hand-over of files from a later start; and
// the exit handler that writes out the log. All of it runs on the main loop.
#pragma once

#include <span>
#include <string>

#include "app/services/folders.hpp"
#include "app/services/state.hpp"
#include "base/error.hpp"
#include "base/expected.hpp"
#include "shell/single_instance.hpp"

namespace torvane::app {

// The file in the data folder a running copy holds locked.
inline constexpr const char* data_lock_file_name = "torvane.lock";

// The setup step with folders already named: adopts the former data folder,
// creates the data folder, locks it for this process (failing with "Torvane
// is already running with the data folder …" while another holds it), starts file logging into the context's log slot,
// logs "Torvane started", loads the state, keeps the command line's files
// (argv with the program first, options removed) and sets the context's
// state. Fails when the data folder cannot be created or is locked; a failure is
// reported by the caller, not logged.
expected<void, base::Error> setup_app(AppContext& context, const AppFolders& folders,
                                      std::span<const std::string> argv);
// The same, naming the folders from the environment first.
expected<void, base::Error> setup_app(AppContext& context, std::span<const std::string> argv,
                                      const EnvLookup& env = process_env);

// A later start's command line: its job files and drawings, joined to its
// working folder, are appended to the handed-over files and the page is told
// with "open-files"; the main window is raised in any case.
void on_second_instance(ShellPort& shell, HandedOver& handed, const shell::InstanceMessage& message);

// The exit: logs "Torvane closed", then ends file logging, which writes out
// every queued line.
void run_event_handler(AppContext& context);

}  // namespace torvane::app
