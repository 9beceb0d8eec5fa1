// The native dialogs the page asks for: open (files or a folder), save and
// message. Requests are read from the page's JSON; answers are JSON: a path, a
// list of paths or null for the file dialogs, the pressed button for messages.
// The dialogs run on the main loop through GtkFileChooserNative (the desktop
// portal when there is one) and GtkMessageDialog.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

typedef struct _GtkWindow GtkWindow;

namespace torvane::shell {

struct FileFilter {
  std::string name;                     // "Drawings (DXF, SVG, HPGL)"
  std::vector<std::string> extensions;  // without dots: "dxf", "svg"
};

struct OpenDialogRequest {
  std::string title;
  std::vector<FileFilter> filters;  // the first is selected when the dialog opens
  std::string default_path;         // a folder to start in, or a file to select
  bool multiple = false;            // answer a list of paths
  bool folder = false;              // pick a folder instead of files
};

struct SaveDialogRequest {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_path;  // the proposed file: a name or a full path
};

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no };

struct MessageDialogRequest {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  MessageButtons buttons = MessageButtons::ok;
};

// Readers of the page's bodies; a failure is a JSON failure value (a string).
expected<OpenDialogRequest, std::string> read_open_request(std::string_view body);
expected<SaveDialogRequest, std::string> read_save_request(std::string_view body);
expected<MessageDialogRequest, std::string> read_message_request(std::string_view body);

// A glob for an extension in any letter case: "dxf" gives "*.[dD][xX][fF]".
std::string extension_pattern(std::string_view extension);

// The answer of an open dialog: a path or null, or for several a list.
std::string open_answer(const OpenDialogRequest& request, const std::vector<std::string>& paths);
// The answer of a save dialog: a path, or null when cancelled (empty).
std::string save_answer(std::string_view path);
// The button a message dialog closed without a button press stands for:
// "cancel", "no", or "ok" when that is the only button.
std::string message_dismissed_answer(MessageButtons buttons);

// Answers the dialog's JSON once the user has chosen.
using DialogDone = std::function<void(std::string answer_json)>;

// On the main loop, modal over `parent` (may be null).
void show_open_dialog(GtkWindow* parent, const OpenDialogRequest& request, DialogDone done);
void show_save_dialog(GtkWindow* parent, const SaveDialogRequest& request, DialogDone done);
void show_message_dialog(GtkWindow* parent, const MessageDialogRequest& request, DialogDone done);

}  // namespace torvane::shell
