#pragma once
// The running program as a file and a process: the AppImage it runs from,
// replacing that file with a new package, and restarting into it.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace pelvarok::updater {

// Replaces the AppImage at appimage_path with package: a temporary file
// beside it, written and synced, mode 0755, renamed over it.
Expected<void, std::string> install_appimage(std::string_view package, std::string_view appimage_path);

// The AppImage this process runs from, or none.
std::optional<std::string> running_appimage();

// Replaces this process with the program at path, with the same arguments.
// Returns only when that fails, with the system's text.
std::string restart_into(const std::string& program_path);

}  // namespace pelvarok::updater
