#pragma once
// The X screen as the benchmarks read it: whole frames or a rectangle of the
// root window as 24-bit pixels, and the comparisons that tell one screen
// from another while a blinking caret or a moving cursor stays the same one.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelvarok::bench {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

using Frame = std::vector<std::uint32_t>;

class ScreenReader {
 public:
  explicit ScreenReader(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
    if (display_ != nullptr) {
      const int screen = DefaultScreen(display_);
      full_ = Rect{0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
    }
  }
  ~ScreenReader() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  [[nodiscard]] bool ok() const { return display_ != nullptr; }
  [[nodiscard]] const Rect& full() const { return full_; }

  [[nodiscard]] Frame grab(const Rect& r) const {
    Frame out;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), r.x, r.y, static_cast<unsigned>(r.width),
                              static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
      for (int y = 0; y < r.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line);
        for (int x = 0; x < r.width; ++x) {
          out[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) + static_cast<std::size_t>(x)] = row[x] & 0xffffffu;
        }
      }
      XDestroyImage(image);
      return out;
    }
    for (int y = 0; y < r.height; ++y) {
      for (int x = 0; x < r.width; ++x) {
        out[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) + static_cast<std::size_t>(x)] =
            static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffffu);
      }
    }
    XDestroyImage(image);
    return out;
  }

 private:
  Display* display_;
  Rect full_;
};

inline std::size_t differing(const Frame& a, const Frame& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

// A blinking caret or a cursor-sized change is the same screen; a missing
// line of text is not.
inline bool same_screen(const Frame& a, const Frame& b) { return differing(a, b) <= std::max<std::size_t>(64, a.size() / 2000); }

// The smallest rectangle holding every pixel where a differs from b.
inline Rect changed_area(const Frame& a, const Frame& b, const Rect& full) {
  int x0 = full.width, y0 = full.height, x1 = -1, y1 = -1;
  for (int y = 0; y < full.height; ++y) {
    for (int x = 0; x < full.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(full.width) + static_cast<std::size_t>(x);
      if (a[i] == b[i]) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {};
  return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace pelvarok::bench
