// Printing the page: a print operation with the system's print dialog, run for
// the web view's print request (window.print()) or asked for by the shell;
// `finished` is called once the dialog was cancelled or the pages were sent
// (or failed).
#pragma once

#include <functional>

typedef struct _WebKitWebView WebKitWebView;

namespace torvane::shell {

// Runs the dialog now (a nested loop until the user answers).
void run_print_dialog(WebKitWebView* view, std::function<void()> finished);

// Answers the web view's print requests with run_print_dialog.
void take_print_requests(WebKitWebView* view, std::function<void()> finished);

}  // namespace torvane::shell
