#pragma once
// A private X display (Xvfb) and D-Bus session bus for tests that open the
// real window, started like `xvfb-run -a dbus-run-session` would: DISPLAY and
// DBUS_SESSION_BUS_ADDRESS of this process point at them while the object
// lives; both are stopped by their process ids at the end.

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelvarok::testing {

// The screen of a test that names none.
inline constexpr const char* kDefaultScreen = "1600x1000x24";

class VirtualDisplay {
 public:
  // screen: Xvfb's size and depth of its one screen, as "1024x768x24".
  explicit VirtualDisplay(const std::string& screen = kDefaultScreen);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  [[nodiscard]] bool ok() const { return !display_.empty() && !bus_.empty(); }
  [[nodiscard]] const std::string& display() const { return display_; }
  [[nodiscard]] const std::string& error() const { return error_; }

 private:
  pid_t xvfb_ = -1;
  pid_t bus_daemon_ = -1;
  std::string display_;
  std::string bus_;
  std::string error_;
};

// Starts argv (searched in PATH) with the current environment plus extra
// "NAME=value" entries; the child's process id, or -1.
// Output goes to output_file (appended) when given; the child starts in
// working_dir when given.
pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
                    const std::string& output_file = {}, const std::string& working_dir = {});
// Sends SIGTERM, waits up to limit_ms, then SIGKILL; returns the wait status.
int stop_process(pid_t pid, int limit_ms = 3000);

}  // namespace pelvarok::testing
