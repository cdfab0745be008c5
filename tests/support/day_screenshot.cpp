#include "support/day_screenshot.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/virtual_display.hpp"

namespace pelvarok::testing {
namespace {

// The fields of an XWD file header, each a big-endian 32-bit number, in file order.
enum XwdField {
  kHeaderSize = 0,
  kDepth = 3,
  kWidth = 4,
  kHeight = 5,
  kByteOrder = 7,
  kBitsPerPixel = 11,
  kBytesPerLine = 12,
  kRedMask = 14,
  kGreenMask = 15,
  kBlueMask = 16,
  kColours = 19,
  kFieldCount = 25,
};

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// The 8-bit value of one channel under its mask.
unsigned char channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const std::uint32_t top = mask >> shift;
  return static_cast<unsigned char>(((pixel & mask) >> shift) * 255u / top);
}

}  // namespace

bool save_screen_png(const std::string& png_path, std::string* why) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(png_path).parent_path(), ec);
  const std::string xwd_path = png_path + ".xwd";
  const pid_t pid = spawn_process({"xwd", "-root", "-silent", "-out", xwd_path});
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = "xwd failed";
    return false;
  }
  const std::string xwd = read_file(xwd_path);
  std::filesystem::remove(xwd_path, ec);
  if (xwd.size() < kFieldCount * 4u) {
    *why = "xwd wrote no picture";
    return false;
  }
  std::uint32_t h[kFieldCount];
  for (int i = 0; i < kFieldCount; ++i) h[i] = big_endian(xwd, static_cast<std::size_t>(i) * 4);
  const std::size_t width = h[kWidth], height = h[kHeight], stride = h[kBytesPerLine];
  const std::size_t image_at = h[kHeaderSize] + std::size_t{h[kColours]} * 12;
  const std::size_t pixel_bytes = h[kBitsPerPixel] / 8;
  if ((pixel_bytes != 3 && pixel_bytes != 4) || h[kDepth] != 24 || width * pixel_bytes > stride ||
      image_at + stride * height > xwd.size()) {
    *why = "xwd picture of an unexpected kind: depth " + std::to_string(h[kDepth]) + ", " +
           std::to_string(h[kBitsPerPixel]) + " bits a pixel, " + std::to_string(xwd.size()) + " bytes";
    return false;
  }
  std::vector<unsigned char> rgb(width * height * 3);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t at = image_at + y * stride + x * pixel_bytes;
      std::uint32_t pixel = 0;
      for (std::size_t i = 0; i < pixel_bytes; ++i) {
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(xwd[at + i]));
        // Byte order 0: the least significant byte first.
        pixel |= byte << (8 * (h[kByteOrder] == 0 ? i : pixel_bytes - 1 - i));
      }
      unsigned char* out = &rgb[(y * width + x) * 3];
      out[0] = channel(pixel, h[kRedMask]);
      out[1] = channel(pixel, h[kGreenMask]);
      out[2] = channel(pixel, h[kBlueMask]);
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
