/*
 * Holds the SQL that builds the offline store, one text per schema step, in a table that
 * store_migrations hands out as a span. Later texts lean on earlier ones, so order matters: the
 * sync step alters the table the device step creates. Much of the store's safety sits in the
 * schema itself, where CHECKs, partial unique indexes and triggers refuse bad rows whichever code
 * writes them. Trigger bodies contain semicolons of their own, so a text has to reach SQLite's
 * parser whole and can't be split at each semicolon.
 */
#include "offline/migrations.hpp"

#include <array>

namespace pelvarok {
namespace {

// A sale moves from pending to sending, and from there back to pending or on to synced or
// conflict; conflict may still become synced, and synced is final. The immutable triggers abort as
// soon as an UPDATE names a guarded column, even with an unchanged value, so status updates must
// leave those columns out of SET. Payments hold one row per method: a total of 5000 may be 3000
// cash plus 2000 card, where the cash row may record 4000 tendered but the card row must leave
// tendered_amount NULL. For one tenant and branch, the old snapshot's is_current must be cleared
// before a new one is set.
constexpr std::string_view kJournal = R"sql(
CREATE TABLE catalog_snapshots (
  snapshot_id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  branch_id TEXT NOT NULL,
  catalog_version TEXT,
  fetched_at_ms INTEGER NOT NULL,
  is_current INTEGER NOT NULL CHECK (is_current IN (0, 1))
) STRICT;
CREATE UNIQUE INDEX catalog_snapshots_current ON catalog_snapshots (tenant_id, branch_id) WHERE is_current = 1;
CREATE TABLE catalog_items (
  snapshot_id TEXT NOT NULL REFERENCES catalog_snapshots (snapshot_id) ON DELETE CASCADE,
  variant_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  product_name TEXT NOT NULL,
  variant_name TEXT NOT NULL,
  sku TEXT,
  barcode TEXT,
  unit TEXT NOT NULL CHECK (unit IN ('pcs', 'kg', 'l', 'm', 'portion')),
  kind TEXT NOT NULL CHECK (kind IN ('goods', 'prepared', 'service')),
  price_amount INTEGER NOT NULL CHECK (price_amount >= 0 AND price_amount <= 10000000000000),
  allow_fractional INTEGER NOT NULL CHECK (allow_fractional IN (0, 1)),
  track_stock INTEGER NOT NULL CHECK (track_stock IN (0, 1)),
  has_modifiers INTEGER NOT NULL CHECK (has_modifiers IN (0, 1)),
  PRIMARY KEY (snapshot_id, variant_id)
) STRICT;
CREATE INDEX catalog_items_barcode ON catalog_items (snapshot_id, barcode);
CREATE TABLE device_counters (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL CHECK (value >= 0)
) STRICT;
CREATE TABLE offline_sales (
  client_sale_id TEXT PRIMARY KEY,
  device_seq INTEGER NOT NULL UNIQUE CHECK (device_seq > 0),
  tenant_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  branch_id TEXT NOT NULL,
  register_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  shift_id TEXT NOT NULL,
  grant_id TEXT NOT NULL,
  snapshot_id TEXT NOT NULL REFERENCES catalog_snapshots (snapshot_id),
  sold_at_ms INTEGER NOT NULL,
  total_amount INTEGER NOT NULL CHECK (total_amount >= 0),
  paid_amount INTEGER NOT NULL CHECK (paid_amount = total_amount),
  payload_hash TEXT NOT NULL,
  request_json TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('pending', 'sending', 'synced', 'conflict')),
  attempts INTEGER NOT NULL DEFAULT 0 CHECK (attempts >= 0),
  last_error TEXT,
  conflict_code TEXT,
  conflict_message TEXT,
  server_order_id TEXT,
  server_order_number INTEGER,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  synced_at_ms INTEGER,
  CHECK (status <> 'synced' OR (server_order_id IS NOT NULL AND synced_at_ms IS NOT NULL)),
  CHECK (status <> 'conflict' OR conflict_code IS NOT NULL)
) STRICT;
CREATE INDEX offline_sales_status ON offline_sales (status, device_seq);
CREATE INDEX offline_sales_grant ON offline_sales (grant_id);
CREATE TABLE offline_sale_lines (
  client_sale_id TEXT NOT NULL REFERENCES offline_sales (client_sale_id) ON DELETE CASCADE,
  line_no INTEGER NOT NULL CHECK (line_no > 0),
  variant_id TEXT NOT NULL,
  product_name TEXT NOT NULL,
  variant_name TEXT NOT NULL,
  unit TEXT NOT NULL,
  unit_price_amount INTEGER NOT NULL CHECK (unit_price_amount >= 0),
  qty INTEGER NOT NULL CHECK (qty > 0),
  line_total_amount INTEGER NOT NULL CHECK (line_total_amount >= 0),
  PRIMARY KEY (client_sale_id, line_no)
) STRICT;
CREATE TABLE offline_sale_payments (
  client_sale_id TEXT NOT NULL REFERENCES offline_sales (client_sale_id) ON DELETE CASCADE,
  method TEXT NOT NULL CHECK (method IN ('cash', 'card')),
  amount INTEGER NOT NULL CHECK (amount > 0),
  tendered_amount INTEGER CHECK (tendered_amount IS NULL OR (method = 'cash' AND tendered_amount >= amount)),
  change_amount INTEGER CHECK (change_amount IS NULL OR change_amount >= 0),
  PRIMARY KEY (client_sale_id, method)
) STRICT;
CREATE TRIGGER offline_sales_immutable
BEFORE UPDATE OF client_sale_id, device_seq, tenant_id, device_id, branch_id, register_id, user_id, shift_id, grant_id, snapshot_id, sold_at_ms, total_amount, paid_amount, payload_hash, request_json, created_at_ms ON offline_sales
BEGIN
  SELECT RAISE(ABORT, 'immutable_sale');
END;
CREATE TRIGGER offline_sales_status_transition
BEFORE UPDATE OF status ON offline_sales
WHEN NOT (
  OLD.status = NEW.status
  OR (OLD.status = 'pending' AND NEW.status = 'sending')
  OR (OLD.status = 'sending' AND NEW.status IN ('pending', 'synced', 'conflict'))
  OR (OLD.status = 'conflict' AND NEW.status = 'synced')
)
BEGIN
  SELECT RAISE(ABORT, 'invalid_status_transition');
END;
CREATE TRIGGER offline_sales_no_delete_unsynced
BEFORE DELETE ON offline_sales
WHEN OLD.status <> 'synced'
BEGIN
  SELECT RAISE(ABORT, 'unsynced_sale_delete');
END;
CREATE TRIGGER offline_sale_lines_immutable
BEFORE UPDATE ON offline_sale_lines
BEGIN
  SELECT RAISE(ABORT, 'immutable_sale');
END;
CREATE TRIGGER offline_sale_lines_no_delete_unsynced
BEFORE DELETE ON offline_sale_lines
WHEN EXISTS (SELECT 1 FROM offline_sales s WHERE s.client_sale_id = OLD.client_sale_id AND s.status <> 'synced')
BEGIN
  SELECT RAISE(ABORT, 'unsynced_sale_delete');
END;
CREATE TRIGGER offline_sale_payments_immutable
BEFORE UPDATE ON offline_sale_payments
BEGIN
  SELECT RAISE(ABORT, 'immutable_sale');
END;
CREATE TRIGGER offline_sale_payments_no_delete_unsynced
BEFORE DELETE ON offline_sale_payments
WHEN EXISTS (SELECT 1 FROM offline_sales s WHERE s.client_sale_id = OLD.client_sale_id AND s.status <> 'synced')
BEGIN
  SELECT RAISE(ABORT, 'unsynced_sale_delete');
END;
)sql";

// The partial unique index covers the whole table, so there is one current grant at most in the
// store, not one per branch; the old flag has to be cleared before the next is set. The quota
// CHECK makes overuse fail in the write itself: with allowed_qty 5 and used_qty 4, adding 2 would
// give 6 and the statement is refused. clock_state gets its single row here, at 0, so later code
// can use a plain UPDATE.
constexpr std::string_view kGrants = R"sql(
CREATE TABLE offline_grants (
  grant_id TEXT PRIMARY KEY,
  token TEXT NOT NULL,
  tenant_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  branch_id TEXT NOT NULL,
  register_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  shift_id TEXT NOT NULL,
  issued_at_ms INTEGER NOT NULL,
  offline_until_ms INTEGER NOT NULL CHECK (offline_until_ms > issued_at_ms),
  max_sales INTEGER NOT NULL CHECK (max_sales >= 0),
  max_total_amount INTEGER NOT NULL CHECK (max_total_amount >= 0),
  catalog_version TEXT NOT NULL,
  installed_at_ms INTEGER NOT NULL,
  is_current INTEGER NOT NULL CHECK (is_current IN (0, 1))
) STRICT;
CREATE UNIQUE INDEX offline_grants_current ON offline_grants (is_current) WHERE is_current = 1;
CREATE TABLE offline_quota (
  grant_id TEXT NOT NULL REFERENCES offline_grants (grant_id),
  variant_id TEXT NOT NULL,
  allowed_qty INTEGER NOT NULL CHECK (allowed_qty >= 0),
  used_qty INTEGER NOT NULL DEFAULT 0 CHECK (used_qty >= 0 AND used_qty <= allowed_qty),
  PRIMARY KEY (grant_id, variant_id)
) STRICT;
CREATE TABLE clock_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  high_water_ms INTEGER NOT NULL
) STRICT;
INSERT INTO clock_state (id, high_water_ms) VALUES (1, 0);
)sql";

constexpr std::string_view kDevice = R"sql(
CREATE TABLE device_context (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  base_url TEXT NOT NULL CHECK (base_url GLOB 'http*://*'),
  device_id TEXT NOT NULL,
  tenant_id TEXT NOT NULL,
  tenant_slug TEXT NOT NULL,
  tenant_name TEXT NOT NULL,
  branch_id TEXT NOT NULL,
  register_id TEXT NOT NULL,
  register_name TEXT NOT NULL,
  paired_at_ms INTEGER NOT NULL
) STRICT;
)sql";

// Needs device_context to exist already. The added column is nullable, so a device row written
// before this step stays valid and reads NULL until a key is stored. app_cache is a general
// key-value table, which the owed keyring removals also use under their own key prefix. sync_state
// starts with its one row present and every column but id NULL.
constexpr std::string_view kSync = R"sql(
ALTER TABLE device_context ADD COLUMN grant_public_key TEXT;
CREATE TABLE app_cache (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at_ms INTEGER NOT NULL
) STRICT;
CREATE TABLE sync_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  last_attempt_ms INTEGER,
  last_success_ms INTEGER,
  last_grant_ms INTEGER,
  last_error TEXT
) STRICT;
INSERT INTO sync_state (id) VALUES (1);
)sql";

// Settings start as one row with the feature disabled. The last CHECK on a receipt compares two
// NULL tests, so exactly one of order_id and client_sale_id must be set: both or neither is
// refused. A receipt can become registered only once its terminal, sequence, sign and QR values
// are filled in, so they must be written no later than the status. After that, status, sign and
// sequence are frozen, while columns such as server_synced stay writable. IS NOT is used because a
// comparison with <> against NULL yields NULL, which would not fire the trigger. The abort text is
// the same as the journal's.
constexpr std::string_view kFiscal = R"sql(
CREATE TABLE fiscal_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  enabled INTEGER NOT NULL DEFAULT 0 CHECK (enabled IN (0, 1)),
  base_url TEXT NOT NULL DEFAULT 'http://127.0.0.1:3449',
  factory_id TEXT,
  terminal_id TEXT,
  updated_at_ms INTEGER NOT NULL DEFAULT 0
) STRICT;
INSERT INTO fiscal_settings (id) VALUES (1);
CREATE TABLE fiscal_receipts (
  doc_key TEXT PRIMARY KEY,
  operation TEXT NOT NULL CHECK (operation IN ('sale', 'refund')),
  order_id TEXT,
  client_sale_id TEXT,
  return_id TEXT,
  factory_id TEXT NOT NULL,
  receipt_json TEXT NOT NULL,
  total_amount INTEGER NOT NULL CHECK (total_amount > 0),
  txid TEXT,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'registered', 'failed')),
  error TEXT,
  attempts INTEGER NOT NULL DEFAULT 0,
  terminal_id TEXT,
  receipt_seq INTEGER,
  fiscal_time TEXT,
  fiscal_sign TEXT,
  qr_url TEXT,
  server_synced INTEGER NOT NULL DEFAULT 0 CHECK (server_synced IN (0, 1)),
  server_error TEXT,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  CHECK (status <> 'registered' OR (terminal_id IS NOT NULL AND receipt_seq IS NOT NULL AND fiscal_sign IS NOT NULL AND qr_url IS NOT NULL)),
  CHECK ((order_id IS NULL) <> (client_sale_id IS NULL))
) STRICT;
CREATE INDEX fiscal_receipts_unsynced ON fiscal_receipts (server_synced, status);
CREATE TRIGGER fiscal_receipts_immutable
BEFORE UPDATE ON fiscal_receipts
WHEN OLD.status = 'registered' AND (
  NEW.status <> 'registered'
  OR NEW.fiscal_sign IS NOT OLD.fiscal_sign
  OR NEW.receipt_seq IS NOT OLD.receipt_seq
)
BEGIN
  SELECT RAISE(ABORT, 'immutable_sale');
END;
CREATE TRIGGER fiscal_receipts_no_delete
BEFORE DELETE ON fiscal_receipts
WHEN OLD.status = 'registered'
BEGIN
  SELECT RAISE(ABORT, 'immutable_sale');
END;
)sql";

// The kinds form a closed list, so recording a new one takes a further migration first.
// reported_at_ms stays NULL until it is set, which tells the open events from the reported ones.
constexpr std::string_view kIntegrity = R"sql(
CREATE TABLE integrity_events (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL CHECK (kind IN ('guard_trigger_missing', 'guard_trigger_altered', 'seq_counter_rolled_back', 'local_sale_missing', 'db_check_failed')),
  detail TEXT NOT NULL DEFAULT '',
  detected_at_ms INTEGER NOT NULL,
  reported_at_ms INTEGER
) STRICT;
)sql";

// A new step goes at the end with the next version, and the array size and kStoreSchemaVersion
// must grow with it.
constexpr std::array<Migration, 6> kMigrations{{
    {"journal", kJournal, 1},
    {"grants", kGrants, 2},
    {"device", kDevice, 3},
    {"sync", kSync, 4},
    {"fiscal", kFiscal, 5},
    {"integrity", kIntegrity, 6},
}};

}  // namespace

// The span views a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const Migration> store_migrations() { return kMigrations; }

}  // namespace pelvarok
