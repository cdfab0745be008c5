#include "state/app_state.hpp"

#include "base/unicode_text.hpp"

namespace pelvarok {

UpdateStatus initial_update_status(std::string_view update_public_key) {
  UpdateStatus status;
  status.enabled = !trim_unicode(update_public_key).empty();
  status.current_version = PELVAROK_VERSION;
  return status;
}

AppState::AppState(std::unique_ptr<SecretStore> secret_store, std::unique_ptr<PrinterBackend> backend,
                   sqlite::Connection store_connection, std::optional<GrantKey> pinned_key,
                   UpdateStatus initial_update)
    : secrets(std::move(secret_store)),
      printer_backend(std::move(backend)),
      store(std::move(store_connection)),
      grant_key(std::move(pinned_key)),
      update(std::move(initial_update)) {}

// The secret store outlives the offline store among the fields: what it is
// told of confirmed removals and vouched writes must stop reaching the store first.
AppState::~AppState() {
  if (secrets) {
    secrets->on_removal_confirmed(nullptr);
    secrets->on_vouched_write(nullptr);
  }
}

}  // namespace pelvarok
