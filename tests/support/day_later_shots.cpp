/*
 * Fetches a screenshot from the WebDriver session, decodes it and writes it as a PNG file, and
 * provides the folder for such files. The folder lies under PELVAROK_ARTEFACTS_DIR if that is set
 * and not empty, else under the build tree.
 */
#include "support/day_later_shots.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "support/program_driver.hpp"
#include "support/temp_dir.hpp"

namespace pelvarok::testing {
namespace {

// Standard base64 (with padding), as the WebDriver sends the PNG; nothing on a stray character.
std::optional<std::string> from_base64(const std::string& text) {
  // Built once, on first use. -1 marks characters outside the alphabet, line breaks included, so
  // wrapped text is refused.
  static const std::array<int, 256> kValue = [] {
    std::array<int, 256> v{};
    v.fill(-1);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return v;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const int value = kValue[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      // Example: "iVBO" has the values 34, 21, 1 and 14. After V there are 12 bits: the top 8 give
      // 0x89 and 4 stay. B makes 10 and gives 0x50, O makes 8 and gives 0x4E.
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

std::string artefact_folder(const std::string& run) {
  const char* given = std::getenv("PELVAROK_ARTEFACTS_DIR");
  const std::filesystem::path root = given != nullptr && *given != '\0'
                                         ? std::filesystem::path(given)
                                         : std::filesystem::path(PELVAROK_BINARY_DIR) / "artefacts";
  const std::filesystem::path folder = root / run;
  std::error_code ec;
  // An error isn't reported here; the path is returned either way.
  std::filesystem::create_directories(folder, ec);
  return folder.string();
}

bool save_screenshot(ProgramDriver& driver, const std::string& png, std::string* why) {
  const nlohmann::json reply = driver.get("/session/" + driver.session() + "/screenshot");
  // The type is checked first because get would throw on a value that isn't a string.
  const auto bytes = reply.is_object() && reply.contains("value") && reply["value"].is_string()
                         ? from_base64(reply["value"].get<std::string>())
                         : std::nullopt;
  if (!bytes || !bytes->starts_with("\x89PNG")) {
    // The reply is cut to 300 characters, since it may hold a whole image.
    if (why != nullptr) *why = "no screenshot: " + reply.dump().substr(0, 300);
    return false;
  }
  write_file(png, *bytes);
  return true;
}

}  // namespace pelvarok::testing
