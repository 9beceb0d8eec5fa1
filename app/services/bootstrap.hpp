// The first answer the page asks for, and again whenever it wants a fresh
// picture: version, computer name, data folder, admin state, machines and
// templates, presets, recent jobs, autosaves and the command-line files, all
// read under one hold of the state's lock.
#pragma once

#include <string>

#include "app/forms/settings_forms.hpp"
#include "app/services/state.hpp"

namespace torvane::app {

// The host name, else $HOSTNAME; "" when neither is UTF-8 text.
std::string computer_name();

// Logs "UI connected", then builds the answer under the lock; never fails
// and changes nothing (the command-line files stay for every later call).
forms::BootstrapInfo bootstrap(AppState& state);

}  // namespace torvane::app
