#pragma once
// A write to the keyring whose caller was answered with an error counts as
// failed for good, though the keyring may still store it later (a call that
// went out is not taken back by giving up on it). Its removal is written
// down in the offline store and owed to the keyring, so that no read finds
// the item and no start of the program keeps it.

#include <string_view>

#include "keyring/secret_store.hpp"
#include "state/app_state.hpp"

namespace pelvarok {

// Takes the store lock itself. A store that cannot take the note still has
// the removal owed for as long as the process runs.
void owe_failed_write(StoreLock& store, SecretStore& secrets, std::string_view account);

}  // namespace pelvarok
