#pragma once
// A picture of the whole virtual screen as a PNG: the root window read from
// the test's Xvfb through GDK, written by gdk-pixbuf. WebKitWebDriver's own
// screenshot does not answer while the program draws without DMA-BUF, as it
// does under Xvfb here, so the X server is asked instead.

#include <string>

namespace pelvarok::testing {

// Writes the screen of $DISPLAY to png_path (its folder is made); false with
// the reason in *why when anything fails.
bool save_screen_png(const std::string& png_path, std::string* why);

}  // namespace pelvarok::testing
