#pragma once
// Runs a program by its argument vector (never through a shell) and waits.

#include <string>
#include <vector>

namespace pelvarok::testing {

// Exit status, or -1 when it could not start or did not exit normally.
// Standard output and error go to /dev/null unless keep_output.
int run_program(const std::vector<std::string>& argv, bool keep_output = false);

}  // namespace pelvarok::testing
