#include "shell/app_config.hpp"

#include <algorithm>

namespace pelvarok::shell {

// One key text for the whole program: the build setting the updater reads.
const std::string_view kUpdatePublicKey = update_public_key();

WindowSize fit_to_work_area(const WindowConfig& config, int area_width, int area_height) {
  const auto fit = [](int size, int area) { return area > 0 ? std::min(size, area) : size; };
  return {fit(config.width, area_width), fit(config.height, area_height), fit(config.min_width, area_width),
          fit(config.min_height, area_height)};
}

AppContext build_app_context() {
  AppContext ctx;
  ctx.updater.public_key = std::string(kUpdatePublicKey);
  ctx.icon = &compiled_window_icon();
  ctx.assets = &compiled_web_assets();
  return ctx;
}

}  // namespace pelvarok::shell
