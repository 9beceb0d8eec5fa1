// The program Torvane.
#include "app/program_icons.hpp"
#include "app/run_app.hpp"

int main(int argc, char** argv) {
  torvane::app::RunHooks hooks;
  // The hooks hold views of the icon bytes, so those must outlive the run.
  for (std::string_view png : torvane::app::program_icons()) hooks.icons.push_back(png);
  return torvane::app::run_app(argc, argv, std::move(hooks));
}
