#pragma once
// Removals owed to the keyring, written down in the offline store so that
// they outlive the process: a sign-out, an unpairing or a failed write has
// answered, and a crash before the keyring confirmed the removal must not
// undo that answer. One app_cache row each, "owed_removal:account:" and the
// account, "owed_removal:print:<print>:" and the account for the removal of
// one value, or "owed_removal:every_device_secret"; account names and prints
// hold nothing secret. The caller holds the store lock; a write joins the
// caller's transaction when it has one.

#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "keyring/secret_store.hpp"
#include "offline/sqlite.hpp"

namespace pelvarok {

Result<void> note_owed_removal(sqlite::Connection& conn, const SecretRemoval& removal, std::int64_t now);
// Every removal written down and not yet cleared, oldest first.
Result<std::vector<SecretRemoval>> load_owed_removals(sqlite::Connection& conn);
// The keyring confirmed it; a removal not written down is no error.
Result<void> clear_owed_removal(sqlite::Connection& conn, const SecretRemoval& removal);

}  // namespace pelvarok
