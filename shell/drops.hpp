// Files dragged onto the window: the shell takes the web view's drag-and-drop
// signals (so a dropped file never navigates the view) and tells the page with
// the events "drag-enter", "drag-over" {x, y}, "drag-drop" {paths, x, y} and
// "drag-leave", positions in page pixels. Only file:// addresses become paths.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace torvane::shell {

// Sends one event with a JSON payload to the page.
using EmitEvent = std::function<void(std::string_view event, std::string_view payload_json)>;

// The local paths of a text/uri-list (lines; "#" lines are comments); other
// addresses are left out.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// A drop of a text/uri-list at (x, y): the event "drag-drop" with its paths.
void deliver_drop(std::string_view uri_list, int x, int y, const EmitEvent& emit);

// Takes over the drag-and-drop signals of `view` for the lifetime of the widget.
void take_file_drops(GtkWidget* view, EmitEvent emit);

}  // namespace torvane::shell
