/*
 * Shows the page's file and message dialogs through GTK. A JSON request body is first checked and
 * turned into a request struct, or into an error that is itself JSON text. The show functions
 * build the dialog, put the completion callback into a heap record and return without waiting. The
 * response signal later forms the JSON answer, frees the record and the dialog, and calls the
 * callback. Paths travel to and from the page as page text and are held here as native bytes.
 */
#include "shell/dialogs.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/page_path.hpp"

namespace torvane::shell {

namespace {

using nlohmann::json;

// Errors leave as a JSON string with quotes and escapes in place, so they can be passed on as a
// JSON value.
std::string failure(std::string_view text) { return json(std::string(text)).dump(); }

expected<json, std::string> read_object(std::string_view body) {
  // With exceptions switched off, malformed input gives a discarded value, which is no object
  // either, so bad syntax and a wrong top-level type share one error.
  json value = json::parse(body, nullptr, false);
  if (!value.is_object()) return unexpected(failure("The dialog request must be a JSON object."));
  return value;
}

// A text member that may be missing or null (then empty).
expected<std::string, std::string> text_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return unexpected(failure(fmt::format("\"{}\" must be a text.", key)));
  return it->get<std::string>();
}

expected<bool, std::string> flag_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  if (!it->is_boolean()) return unexpected(failure(fmt::format("\"{}\" must be true or false.", key)));
  return it->get<bool>();
}

// A missing or null list means no filters, but one malformed entry rejects the whole list.
expected<std::vector<FileFilter>, std::string> filters_member(const json& object) {
  std::vector<FileFilter> filters;
  auto it = object.find("filters");
  if (it == object.end() || it->is_null()) return filters;
  const std::string bad = failure("\"filters\" must be a list of {name, extensions}.");
  if (!it->is_array()) return unexpected(bad);
  for (const json& f : *it) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
        !f["extensions"].is_array())
      return unexpected(bad);
    FileFilter filter{f["name"].get<std::string>(), {}};
    for (const json& e : f["extensions"]) {
      if (!e.is_string()) return unexpected(bad);
      // Leading dots go because extension_pattern adds its own: ".dxf" and "dxf" both end as
      // "dxf", and a lone "." leaves nothing and is dropped.
      std::string ext = e.get<std::string>();
      while (ext.starts_with('.')) ext.erase(0, 1);
      if (!ext.empty()) filter.extensions.push_back(std::move(ext));
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// The page's text for a place to start in, as the file's true bytes; a token
// the page changed leaves the dialog where it would start anyway.
std::string true_default_path(const std::string& text) {
  auto path = base::path_from_page_text(text);
  return path ? path->native() : std::string();
}

// Moves a good value into place and answers true, or stores the error and answers false, so a
// chain joined with || stops at the first bad member and reports that one.
template <typename T>
bool take(expected<T, std::string> value, T& into, std::string& error) {
  if (!value) {
    error = value.error();
    return false;
  }
  into = std::move(*value);
  return true;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  bool first = true;
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    // The first filter is preselected; the others are offered in the order the page gave.
    if (first) gtk_file_chooser_set_filter(chooser, filter);
    first = false;
  }
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  // The caller owns both the list and the strings in it, so each name is copied and freed before
  // the list nodes go.
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) {
    paths.emplace_back(static_cast<char*>(f->data));
    g_free(f->data);
  }
  g_slist_free(files);
  return paths;
}

// Carries the callback of one open dialog from run_native to on_native_response, which deletes the
// record.
struct NativeDialog {
  GtkFileChooserNative* dialog;
  DialogDone done;
  std::function<std::string(GtkFileChooser*, bool accepted)> answer;
};

void on_native_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<NativeDialog*>(data);
  // Forming the answer reads the chooser, so it has to happen before the dialog's reference is
  // dropped.
  std::string answer = run->answer(GTK_FILE_CHOOSER(dialog), response == GTK_RESPONSE_ACCEPT);
  // The callback is moved out because it must outlive the record. It runs last, when neither
  // record nor dialog is needed here any more, so it can open another dialog itself.
  DialogDone done = std::move(run->done);
  delete run;
  g_object_unref(dialog);
  done(std::move(answer));
}

void run_native(GtkFileChooserNative* dialog, DialogDone done,
                std::function<std::string(GtkFileChooser*, bool)> answer) {
  auto* run = new NativeDialog{dialog, std::move(done), std::move(answer)};
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Connected before the dialog is shown, so that no response can be missed. The reference from
  // gtk_file_chooser_native_new is held until the handler drops it.
  g_signal_connect(dialog, "response", G_CALLBACK(on_native_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// With the error_code overload, a missing or unreadable path counts as no folder and does not
// throw.
bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

expected<OpenDialogRequest, std::string> read_open_request(std::string_view body) {
  auto object = read_object(body);
  if (!object) return unexpected(object.error());
  OpenDialogRequest r;
  std::string error;
  if (!take(text_member(*object, "title"), r.title, error) || !take(filters_member(*object), r.filters, error) ||
      !take(text_member(*object, "default_path"), r.default_path, error) ||
      !take(flag_member(*object, "multiple"), r.multiple, error) ||
      !take(flag_member(*object, "folder"), r.folder, error))
    return unexpected(error);
  // From here on the field holds the file system's bytes and no longer the page's text.
  r.default_path = true_default_path(r.default_path);
  return r;
}

expected<SaveDialogRequest, std::string> read_save_request(std::string_view body) {
  auto object = read_object(body);
  if (!object) return unexpected(object.error());
  SaveDialogRequest r;
  std::string error;
  if (!take(text_member(*object, "title"), r.title, error) || !take(filters_member(*object), r.filters, error) ||
      !take(text_member(*object, "default_path"), r.default_path, error))
    return unexpected(error);
  r.default_path = true_default_path(r.default_path);
  return r;
}

expected<MessageDialogRequest, std::string> read_message_request(std::string_view body) {
  auto object = read_object(body);
  if (!object) return unexpected(object.error());
  MessageDialogRequest r;
  std::string error, kind, buttons;
  if (!take(text_member(*object, "title"), r.title, error) ||
      !take(text_member(*object, "message"), r.message, error) ||
      !take(text_member(*object, "kind"), kind, error) || !take(text_member(*object, "buttons"), buttons, error))
    return unexpected(error);
  // An absent, null or empty kind means info, but an unknown one is an error and not a silent
  // default; the buttons below follow the same rule.
  if (kind.empty() || kind == "info")
    r.kind = MessageKind::info;
  else if (kind == "warning")
    r.kind = MessageKind::warning;
  else if (kind == "error")
    r.kind = MessageKind::error;
  else
    return unexpected(failure("\"kind\" must be info, warning or error."));
  if (buttons.empty() || buttons == "ok")
    r.buttons = MessageButtons::ok;
  else if (buttons == "ok_cancel")
    r.buttons = MessageButtons::ok_cancel;
  else if (buttons == "yes_no")
    r.buttons = MessageButtons::yes_no;
  else
    return unexpected(failure("\"buttons\" must be ok, ok_cancel or yes_no."));
  return r;
}

// Builds a glob that matches letters in either case, since GTK compares patterns case-sensitively:
// "dxf" becomes "*.[dD][xX][fF]" and "mp3" becomes "*.[mM][pP]3". Characters with a meaning in
// globs get a backslash so that they match themselves.
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    // The ctype functions need a value in the unsigned char range; a negative char would be
    // undefined behaviour.
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// The shape follows the request and not the number of paths: a multiple request gives a list, []
// when cancelled, and a single one gives a text or null.
std::string open_answer(const OpenDialogRequest& request, const std::vector<std::string>& paths) {
  if (request.multiple) {
    json list = json::array();
    for (const std::string& path : paths) list.push_back(base::page_text_for_path(path));
    return list.dump();
  }
  if (paths.empty()) return "null";
  return json(base::page_text_for_path(paths.front())).dump();
}

// An empty path stands for a cancelled dialog.
std::string save_answer(std::string_view path) {
  if (path.empty()) return "null";
  return json(base::page_text_for_path(std::string(path))).dump();
}

// Closing a dialog without pressing a button counts as the declining choice where there is one;
// with a lone OK button only "ok" remains.
std::string message_dismissed_answer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::ok_cancel:
      return "\"cancel\"";
    case MessageButtons::yes_no:
      return "\"no\"";
    case MessageButtons::ok:
      break;
  }
  return "\"ok\"";
}

void show_open_dialog(GtkWindow* parent, const OpenDialogRequest& request, DialogDone done) {
  GtkFileChooserAction action = request.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  // The answer is built from local file names, which a remote location might not have.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Filters select files by name, so a folder dialog goes without them.
  if (!request.folder) add_filters(chooser, request.filters);
  if (!request.default_path.empty()) {
    // A folder is opened itself, while for a file GTK opens the folder around it and selects the
    // file.
    if (is_folder(request.default_path))
      gtk_file_chooser_set_current_folder(chooser, request.default_path.c_str());
    else
      gtk_file_chooser_set_filename(chooser, request.default_path.c_str());
  }
  // The request is captured by copy, because the lambda runs after this function has returned and
  // the caller's object may be gone.
  run_native(dialog, std::move(done), [request](GtkFileChooser* chooser, bool accepted) {
    return open_answer(request, accepted ? chosen_paths(chooser) : std::vector<std::string>{});
  });
}

void show_save_dialog(GtkWindow* parent, const SaveDialogRequest& request, DialogDone done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, request.filters);
  if (!request.default_path.empty()) {
    // "/jobs/part.nc" opens /jobs and proposes "part.nc"; for a bare name or a folder that does
    // not exist, only the name is proposed.
    std::filesystem::path proposed(request.default_path);
    if (proposed.has_parent_path() && is_folder(proposed.parent_path().string()))
      gtk_file_chooser_set_current_folder(chooser, proposed.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, proposed.filename().c_str());
  }
  // The path as chosen: the page adds its own extension where it wants one.
  run_native(dialog, std::move(done), [](GtkFileChooser* chooser, bool accepted) {
    if (!accepted) return save_answer("");
    gchar* path = gtk_file_chooser_get_filename(chooser);
    // The chooser may return null even when accepted, which then gives the same answer as a
    // cancelled dialog; g_free accepts null.
    std::string answer = save_answer(path ? path : "");
    g_free(path);
    return answer;
  });
}

namespace {

// The button set travels with the callback because the answer to a dismissal depends on it.
struct MessageRun {
  MessageButtons buttons;
  DialogDone done;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<MessageRun*>(data);
  std::string answer;
  switch (response) {
    case GTK_RESPONSE_OK:
      answer = "\"ok\"";
      break;
    case GTK_RESPONSE_CANCEL:
      answer = "\"cancel\"";
      break;
    case GTK_RESPONSE_YES:
      answer = "\"yes\"";
      break;
    case GTK_RESPONSE_NO:
      answer = "\"no\"";
      break;
    // Escape and the window's close button arrive as other response codes and land here.
    default:
      answer = message_dismissed_answer(run->buttons);
  }
  DialogDone done = std::move(run->done);
  delete run;
  // A GtkDialog is a top-level window that GTK itself keeps a reference to, so it is destroyed and
  // not just unreferenced as the file choosers are.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  done(std::move(answer));
}

}  // namespace

void show_message_dialog(GtkWindow* parent, const MessageDialogRequest& request, DialogDone done) {
  GtkMessageType type = request.kind == MessageKind::error     ? GTK_MESSAGE_ERROR
                        : request.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                                                               : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = request.buttons == MessageButtons::ok_cancel ? GTK_BUTTONS_OK_CANCEL
                           : request.buttons == MessageButtons::yes_no  ? GTK_BUTTONS_YES_NO
                                                                        : GTK_BUTTONS_OK;
  auto flags = GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  // The message is passed as an argument to "%s", so percent signs in it stay plain text.
  GtkWidget* dialog = gtk_message_dialog_new(parent, flags, type,
                                             buttons, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  auto* run = new MessageRun{request.buttons, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), run);
  gtk_widget_show(dialog);
}

}  // namespace torvane::shell
