/*
 * Reads the root window's pixels through GDK and has gdk-pixbuf encode them as a PNG. A display
 * that won't open, a read without a picture or a failed save ends in false with the reason in
 * *why.
 */
#include "support/day_screenshot.hpp"

#include <gdk/gdk.h>

#include <filesystem>

namespace pelvarok::testing {

bool save_screen_png(const std::string& png_path, std::string* why) {
  std::error_code ec;
  // With ec passed nothing throws here; a folder that could not be made shows up as the save's
  // error.
  std::filesystem::create_directories(std::filesystem::path(png_path).parent_path(), ec);
  // GDK connects once, to the display the test's DISPLAY names by the first picture.
  static const bool connected = gdk_init_check(nullptr, nullptr) != FALSE;
  // The static result is kept, so a failed first connection fails each later call too.
  if (!connected) {
    *why = "the display could not be opened";
    return false;
  }
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (picture == nullptr) {
    *why = "the X server gave no picture of the screen";
    return false;
  }
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(picture, png_path.c_str(), "png", &error, nullptr) != FALSE;
  g_object_unref(picture);
  if (!saved) {
    *why = error != nullptr ? error->message : "gdk-pixbuf could not write the PNG";
    if (error != nullptr) g_error_free(error);
  }
  return saved;
}

}  // namespace pelvarok::testing
