#pragma once
// Tests that need a D-Bus session bus of their own (the Secret Service, the
// window) re-execute their binary under dbus-run-session, with HOME,
// XDG_DATA_HOME and XDG_RUNTIME_DIR in a fresh temporary directory so the
// user's real keyring and settings are never touched. Call it from a static
// initializer of the test file: the outer process waits for the inner run,
// removes the directory and exits with the inner run's status.

#include <string>
#include <sys/types.h>
#include <vector>

namespace pelvarok::testing {

enum class SessionBus {
  kStandard,     // the usual session configuration: services are activated on demand
  kNoServices,   // a bus on which no service can be activated: "nothing is running"
};

// Returns true in the inner run; never returns in the outer one.
bool run_under_private_session_bus(SessionBus kind);

// Starts gnome-keyring-daemon in the foreground with an unlocked login
// collection (password given on its standard input) and waits until it owns
// org.freedesktop.secrets. Answers its pid, or -1 with the reason in *why.
pid_t start_unlocked_keyring(std::string* why);
// The same, after pointing HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR of this
// process (and so of what it starts) into `home`, where the keyring and the
// program then keep everything.
pid_t start_unlocked_keyring_at(const std::string& home, std::string* why);
// Points HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR of this process into `home`.
void use_home(const std::string& home);
// The same with the password given; an empty one leaves the daemon running
// with no collection, so that every store fails.
pid_t start_keyring(const std::string& password, std::string* why);
void stop_process(pid_t pid);

// Runs a shell command, answers its standard output and sets *status.
std::string run_command(const std::string& command, int* status = nullptr);

// The accounts of every item of the program's service in the keyring, as
// secret-tool lists them.
std::vector<std::string> keyring_accounts();

}  // namespace pelvarok::testing
