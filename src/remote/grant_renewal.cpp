#include "remote/grant_renewal.hpp"

#include <algorithm>
#include <cstdint>

#include "offline/catalog.hpp"
#include "offline/db.hpp"
#include "offline/grant_key.hpp"
#include "offline/grant_store.hpp"
#include "offline/pairing_rows.hpp"
#include "remote/device_session.hpp"
#include "remote/pairing.hpp"
#include "remote/server_request.hpp"

namespace pelvarok {
namespace {

bool clocks_agree(std::int64_t a, std::int64_t b) {
  // The distance of any two signed 64-bit values fits an unsigned one.
  const std::uint64_t gap = a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                                   : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
  return gap <= static_cast<std::uint64_t>(kClockRollbackToleranceMs);
}

// The server's signed issue time is the best clock the till ever sees. A
// high-water mark pushed far ahead by a wrong local clock would, left alone,
// keep every grant in "clock_rollback" for good; so a grant may set it back,
// to the later of its issue time and the computer's clock. Only a grant
// stored for the first time, and only while the computer's clock agrees with
// it: a grant the server sends again was issued when the shift began, and a
// clock still hours away from the server's is the one being turned back;
// either would let sales dated in the past through.
Result<void> settle_clock_mark(sqlite::Connection& conn, std::int64_t issued_at_ms, std::int64_t now,
                               bool first_stored) {
  if (!first_stored || !clocks_agree(now, issued_at_ms)) return {};
  return set_clock_high_water(conn, std::max(issued_at_ms, now));
}

}  // namespace

OfflineError err_grant_key_changed() {
  return make_error("grant_key_changed",
                    "Server kaliti o'zgargan. Xavfsizlik uchun offline rejim to'xtatildi \xE2\x80\x94 Pelvarok bilan "
                    "bog'laning");
}

OfflineError err_grant_mismatch() {
  return make_error("grant_mismatch", "Server bu kompyuter uchun bo'lmagan ruxsat qaytardi");
}

OfflineError err_grant_too_large() {
  return make_error("grant_too_large",
                    "Offline ruxsat olinmadi: do'kon katalogi juda katta (javob 10 MiB dan oshdi, taxminan 41 000 "
                    "tovardan ortiq). Offline savdo bu katalog bilan ishlamaydi");
}

CatalogSnapshotInput snapshot_from_catalog(const GrantBundle& bundle, std::string_view tenant_id) {
  CatalogSnapshotInput input;
  input.tenant_id = std::string(tenant_id);
  input.branch_id = bundle.catalog.branch_id;
  input.catalog_version = bundle.catalog_version;
  for (const Product& product : bundle.catalog.products) {
    for (const Variant& variant : product.variants) {
      input.items.push_back(SnapshotItemInput{variant.id, product.id, product.name, variant.name, variant.sku,
                                              variant.barcode, product.unit, product.kind, variant.price_amount,
                                              product.allow_fractional, product.track_stock,
                                              !product.modifier_group_ids.empty()});
    }
  }
  return input;
}

Result<void> renew_grant(StoreLock& store, GrantKeySlot& grant_key, const DeviceContext& device,
                         std::string_view session_token, std::int64_t now) {
  return renew_grant(build_http_agent(), store, grant_key, device, session_token, now);
}

Result<void> renew_grant(HttpAgent& agent, StoreLock& store, GrantKeySlot& grant_key, const DeviceContext& device,
                         std::string_view session_token, std::int64_t now) {
  auto reply = send_server_request(agent, OutgoingRequest{device.base_url, "POST", kOfflineGrantPath, session_token,
                                                          std::nullopt, {}});
  if (!reply) {
    if (is_reply_too_big(reply.error())) return fail(err_grant_too_large());
    return fail(std::move(reply).error());
  }
  auto bundle = decode_server_reply<GrantBundle>(std::move(*reply));
  if (!bundle) return fail(std::move(bundle).error());
  auto key = parse_grant_public_key(bundle->public_key);
  if (!key) return fail(std::move(key).error());

  auto guard = lock_store(store);
  sqlite::Connection& conn = guard.conn();
  // The computer may have been unpaired (or paired anew) while the request was
  // out: the answer then belongs to a shop the till has left, and nothing of
  // it is kept, not even the key.
  auto paired = load_device_context(conn);
  if (!paired) return fail(std::move(paired).error());
  if (!paired->has_value() || (*paired)->device_id != device.device_id) return fail(err_device_not_paired());
  auto pinned = load_pinned_grant_key(conn);
  if (!pinned) return fail(std::move(pinned).error());
  if (!pinned->has_value()) {
    // Pinned at once, outside the transaction: a first key stays pinned
    // even when the rest of this renewal fails.
    if (auto r = pin_grant_key(conn, bundle->public_key); !r) return r;
  } else if (**pinned != bundle->public_key) {
    return fail(err_grant_key_changed());
  }

  const CatalogSnapshotInput snapshot = snapshot_from_catalog(*bundle, device.tenant_id);
  auto tx = sqlite::Transaction::begin(conn, sqlite::Transaction::Kind::Deferred);
  if (!tx) return fail(map_guard_error(tx.error()));
  bool first_stored = false;
  auto grant = store_grant(conn, bundle->token, *key, now, &first_stored);
  if (!grant) return fail(std::move(grant).error());
  if (grant->device_id != device.device_id || grant->tenant_id != device.tenant_id ||
      grant->catalog_version != bundle->catalog_version) {
    return fail(err_grant_mismatch());
  }
  if (auto r = settle_clock_mark(conn, grant->issued_at_ms, now, first_stored); !r) return r;
  auto snapshot_id = insert_catalog_snapshot(conn, snapshot, now);
  if (!snapshot_id) return fail(std::move(snapshot_id).error());
  if (auto c = tx->commit(); !c) return fail(map_guard_error(c.error()));

  // Still under the store lock, so no pass can see the new grant with the old key.
  grant_key.replace(std::move(*key));
  return {};
}

}  // namespace pelvarok
