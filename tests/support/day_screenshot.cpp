#include "support/day_screenshot.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace pelvarok::testing {
namespace {

struct CloseDisplay {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct DestroyImage {
  void operator()(XImage* i) const { XDestroyImage(i); }
};

// One colour channel of a pixel: where its mask starts and how far it reaches.
struct Channel {
  unsigned long mask;
  int shift = 0;
  unsigned long top = 0;
  explicit Channel(unsigned long m) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1u) == 0) ++shift;
    top = mask >> shift;
  }
  // The 8-bit value of the channel.
  unsigned char of(unsigned long pixel) const {
    return top == 0 ? 0 : static_cast<unsigned char>(((pixel & mask) >> shift) * 255u / top);
  }
};

}  // namespace

bool save_screen_png(const std::string& png_path, std::string* why) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(png_path).parent_path(), ec);
  // The screen is read straight from the X server: a tool's file of it would be written and read back
  // several megabytes a picture, and a working day takes a few dozen.
  const std::unique_ptr<Display, CloseDisplay> d(XOpenDisplay(nullptr));
  if (!d) {
    *why = "the display could not be opened";
    return false;
  }
  const Window root = DefaultRootWindow(d.get());
  XWindowAttributes screen{};
  if (XGetWindowAttributes(d.get(), root, &screen) == 0) {
    *why = "the screen's size could not be read";
    return false;
  }
  const std::unique_ptr<XImage, DestroyImage> image(
      XGetImage(d.get(), root, 0, 0, static_cast<unsigned>(screen.width), static_cast<unsigned>(screen.height), AllPlanes,
                ZPixmap));
  if (!image) {
    *why = "the X server gave no picture of the screen";
    return false;
  }
  const std::size_t width = static_cast<std::size_t>(image->width), height = static_cast<std::size_t>(image->height);
  const std::size_t stride = static_cast<std::size_t>(image->bytes_per_line);
  const std::size_t pixel_bytes = static_cast<std::size_t>(image->bits_per_pixel) / 8;
  if ((pixel_bytes != 3 && pixel_bytes != 4) || image->depth != 24 || width * pixel_bytes > stride) {
    *why = "a picture of an unexpected kind: depth " + std::to_string(image->depth) + ", " +
           std::to_string(image->bits_per_pixel) + " bits a pixel";
    return false;
  }
  const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
  const bool lsb_first = image->byte_order == LSBFirst;
  const auto* data = reinterpret_cast<const unsigned char*>(image->data);
  std::vector<unsigned char> rgb(width * height * 3);
  for (std::size_t y = 0; y < height; ++y) {
    const unsigned char* row = data + y * stride;
    unsigned char* out = &rgb[y * width * 3];
    for (std::size_t x = 0; x < width; ++x, row += pixel_bytes, out += 3) {
      unsigned long pixel = 0;
      for (std::size_t i = 0; i < pixel_bytes; ++i) {
        pixel |= static_cast<unsigned long>(row[i]) << (8 * (lsb_first ? i : pixel_bytes - 1 - i));
      }
      out[0] = red.of(pixel);
      out[1] = green.of(pixel);
      out[2] = blue.of(pixel);
    }
  }
  GdkPixbuf* picture = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(width),
                                                static_cast<int>(height), static_cast<int>(width * 3), nullptr, nullptr);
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
