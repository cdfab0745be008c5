// Entry point of pelvarok-desktop: the start-up sequence, the window and the
// command channel all begin in run_app.
#include "startup.hpp"

int main(int argc, char** argv) {
  // Before anything holds a secret and before any other process is started.
  pelvarok::disable_core_dumps();
  pelvarok::run_app(argc, argv);
}
