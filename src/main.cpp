// Entry point of pelvarok-desktop: the start-up sequence, the window and the
// command channel all begin in run_app.
#include "startup.hpp"

int main(int argc, char** argv) { pelvarok::run_app(argc, argv); }
