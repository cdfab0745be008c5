#pragma once
// Screenshots of the real window kept as a test's artefacts, saved as PNG
// under $PELVAROK_ARTEFACTS_DIR when set, else under the build folder's
// artefacts/ (CI keeps the build folder).

#include <string>

namespace pelvarok::testing {

class ProgramDriver;

// The folder for one run's pictures, e.g. "working-day/uz", created when missing.
std::string artefact_folder(const std::string& run);

// Writes what the window shows (the WebDriver's screenshot of the session) to
// `png`; on failure says why.
bool save_screenshot(ProgramDriver& driver, const std::string& png, std::string* why);

}  // namespace pelvarok::testing
