/* JSON records of the core as the page reads them. */

export interface DeviceContext {
  base_url: string;
  device_id: string;
  tenant_id: string;
  tenant_slug: string;
  tenant_name: string;
  branch_id: string;
  register_id: string;
  register_name: string;
  paired_at_ms: number;
}

export type GrantState = "active" | "expired" | "clock_rollback";

export interface GrantSummary {
  grant_id: string;
  state: GrantState;
  shift_id: string;
  offline_until_ms: number;
}

export interface JournalCounts {
  pending: number;
  sending: number;
  synced: number;
  conflict: number;
  oldest_unsynced_ms: number | null;
}

export interface SyncStatus {
  last_attempt_ms: number | null;
  last_success_ms: number | null;
  last_grant_ms: number | null;
  last_error: string | null;
}

export interface SyncOutcome {
  online: boolean;
  sent: number;
  synced: number;
  conflicts: number;
  grant_renewed: boolean;
  signed_out: boolean;
  update_required: boolean;
  error: string | null;
}

export type UpdatePhase = "idle" | "checking" | "syncing" | "downloading" | "installing" | "restarting" | "failed";

export interface AvailableUpdate {
  version: string;
  notes: string | null;
  pub_date: string | null;
  download_page: string | null;
}

export interface UpdateStatus {
  enabled: boolean;
  current_version: string;
  available: AvailableUpdate | null;
  required_by_server: boolean;
  checked_at_ms: number | null;
  phase: UpdatePhase;
  downloaded: number;
  total: number | null;
  error: string | null;
}

export interface DesktopStatus {
  app_version: string;
  schema_version: number;
  paired: boolean;
  grant: GrantSummary | null;
  grant_error: string | null;
  journal: JournalCounts;
  device: DeviceContext | null;
  signed_in: boolean;
  sync: SyncStatus | null;
  online: boolean | null;
  last_base_url: string | null;
  update: UpdateStatus | null;
  /** The name the core set its damaged page-state file aside under at this start (absent from an older core). */
  page_state_set_aside?: string | null;
  /** Why a write of the page's kept state did not keep its value, while that holds. */
  page_state_error?: string | null;
}

export interface ServerReply {
  status: number;
  content_type: string;
  body: string;
  /** X-Total-Count of the reply, when the core passes it on. */
  total_count?: number | null;
}

export interface JournalEntry {
  client_sale_id: string;
  device_seq: number;
  status: "pending" | "sending" | "synced" | "conflict";
  total_amount: number;
  sold_at_ms: number;
  attempts: number;
  last_error: string | null;
  conflict_code: string | null;
  conflict_message: string | null;
  server_order_number: string | null;
}

export interface SnapshotMeta {
  snapshot_id: string;
  tenant_id: string;
  branch_id: string;
  catalog_version: string;
  fetched_at_ms: number;
  item_count: number;
}

export interface OfflineCatalogItem {
  variant_id: string;
  product_id: string;
  product_name: string;
  variant_name: string | null;
  sku: string | null;
  barcode: string | null;
  unit: string;
  price_amount: number;
  allow_fractional: boolean;
  track_stock: boolean;
  quota_left: number | null;
}

export interface RecordSaleInput {
  client_sale_id: string;
  expected_total_amount: number;
  lines: { variant_id: string; qty: number }[];
  payments: { method: string; amount: number; tendered_amount: number | null }[];
}

export interface RecordedSale {
  client_sale_id: string;
  device_seq: number;
  status: string;
  total_amount: number;
  sold_at_ms: number;
  replayed: boolean;
  lines: unknown[];
  payments: unknown[];
}

export interface PrinterSettings {
  printer: string | null;
  width_mm: number;
  cut: boolean;
  open_drawer: boolean;
  auto_print: boolean;
}

export interface PrinterInfo {
  system_name: string;
  name: string;
  driver: string | null;
  is_default: boolean;
  state: string;
  receipt_like: boolean;
}

export interface PrintersResult {
  printers: PrinterInfo[];
  settings: PrinterSettings;
}

/** A bold or big key left out is false for the core. */
export type ReceiptLine =
  | { kind: "center"; text: string; bold?: boolean; big?: boolean }
  | { kind: "text"; text: string; bold?: boolean }
  | { kind: "pair"; left: string; right: string; bold: boolean }
  | { kind: "divider" }
  | { kind: "qr"; data: string }
  | { kind: "feed"; lines: number };

export interface ReceiptDocument {
  lines: ReceiptLine[];
}

export interface FiscalSettings {
  enabled: boolean;
  base_url: string;
  factory_id: string | null;
  terminal_id: string | null;
}

/** An absent member is read by the core as none (or 0 for the amounts). */
export interface FiscalSaleInput {
  operation: "sale" | "refund";
  order_id?: string | null;
  client_sale_id?: string | null;
  return_id?: string | null;
  time: string;
  lines: unknown[];
  cash_amount: number;
  card_amount: number;
  refund?: unknown | null;
}

export interface FiscalReceipt {
  doc_key: string;
  operation: "sale" | "refund";
  order_id: string | null;
  client_sale_id: string | null;
  return_id: string | null;
  total_amount: number;
  status: "pending" | "registered" | "failed";
  error: string | null;
  attempts: number;
  terminal_id: string | null;
  receipt_seq: string | null;
  fiscal_time: string | null;
  fiscal_sign: string | null;
  qr_url: string | null;
  server_synced: boolean;
  server_error: string | null;
  created_at_ms: number;
}

export interface FiscalStatus {
  settings: FiscalSettings;
  service_online: boolean;
  drives: unknown[];
  info: unknown;
  memory: unknown;
  ofd_level: string | null;
  failed: number;
  pending_server: number;
  error: string | null;
}
