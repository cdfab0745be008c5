#pragma once
// Every file and folder the program creates, and the web view's processes it
// starts (local storage, caches, the fonts' and the graphics' caches), is
// its user's alone: the file-mode mask is 077 for the whole process. A
// program started on the user's behalf (the system browser) gets the mask
// the till was started with back.

#include <sys/types.h>

namespace pelvarok {

// Before any thread or process is started.
void keep_new_files_private();
// The mask the process was started with. Safe between fork and exec.
[[nodiscard]] mode_t user_file_mask();

}  // namespace pelvarok
