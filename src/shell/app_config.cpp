#include "shell/app_config.hpp"

namespace pelvarok::shell {

// One key text for the whole program: the build setting the updater reads.
const std::string_view kUpdatePublicKey = update_public_key();

AppContext build_app_context() {
  AppContext ctx;
  ctx.updater.public_key = std::string(kUpdatePublicKey);
  ctx.icon = &compiled_window_icon();
  ctx.assets = &compiled_web_assets();
  return ctx;
}

}  // namespace pelvarok::shell
