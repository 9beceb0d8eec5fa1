// The program Torvane.
#include "app/run_app.hpp"

int main(int argc, char** argv) { return torvane::app::run_app(argc, argv); }
