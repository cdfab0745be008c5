// Entry point of pelvarok-desktop. The window, the setup step and the command
// channel are started from here.
#include <cstdio>

int main() {
  std::fprintf(stderr, "pelvarok-desktop %s: the till window is not part of this build yet\n", PELVAROK_VERSION);
  return 1;
}
