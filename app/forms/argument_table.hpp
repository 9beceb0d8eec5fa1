// Every command's arguments in the order its wrapper reads them: the key, the
// form it is read as and whether it may be left out. The command table's
// wrappers are checked against it. The progress channel that the bridge hands
// `arrange` and `install_update` is not read and not listed.
#pragma once

#include <span>
#include <string_view>

namespace torvane::app::forms {

struct ArgumentSpec {
  std::string_view key;
  // The kind ("text", "path", "UUID", "u32", "usize", "f64", "boolean",
  // "secret text"), "list of X", or the record or enumeration's name.
  std::string_view form;
  bool optional = false;
};

struct CommandArguments {
  std::string_view command;
  std::span<const ArgumentSpec> arguments;
};

// Every command, in alphabetical order.
std::span<const CommandArguments> command_argument_table();

// The command's row; null for a name that is no command.
const CommandArguments* find_command_arguments(std::string_view command);

}  // namespace torvane::app::forms
