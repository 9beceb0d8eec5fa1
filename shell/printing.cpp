/*
 * Runs WebKit print operations and reports the end of each through a callback. The view's "print"
 * signal leads to the same dialog as a direct call; a job that is sent reports from
 * on_operation_finished, any other response at once.
 */
#include "shell/printing.hpp"

#include <webkit2/webkit2.h>

#include <memory>

namespace torvane::shell {

namespace {

struct Finished {
  std::function<void()> finished;
};

// Frees the callback's holder and drops the reference run_print_dialog kept, which had to outlast
// that function's return.
void on_operation_finished(WebKitPrintOperation* operation, gpointer data) {
  std::unique_ptr<Finished> done(static_cast<Finished*>(data));
  done->finished();
  g_object_unref(operation);
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation*, gpointer data) {
  // An operation of our own, so that its end is known: WebKit's default one
  // says nothing when its dialog is cancelled.
  run_print_dialog(view, *static_cast<std::function<void()>*>(data));
  // TRUE marks the request as handled, so WebKit shows no dialog of its own.
  return TRUE;
}

}  // namespace

void run_print_dialog(WebKitWebView* view, std::function<void()> finished) {
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // A view outside any window is its own topmost widget, so the dialog then gets no parent.
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(operation, parent);
  if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    // "finished" follows a failure as well.
    g_signal_connect(operation, "finished", G_CALLBACK(on_operation_finished), new Finished{std::move(finished)});
  } else {
    g_object_unref(operation);
    finished();
  }
}

void take_print_requests(WebKitWebView* view, std::function<void()> finished) {
  auto* state = new std::function<void()>(std::move(finished));
  g_signal_connect(view, "print", G_CALLBACK(on_print), state);
  // Ties the callback's lifetime to the view, since each print request reads it again.
  g_object_set_data_full(G_OBJECT(view), "torvane-printing", state,
                         [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace torvane::shell
