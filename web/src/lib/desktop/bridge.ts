import { isDesktopShell, shellIpc } from "./ipc";
import { toDesktopError } from "./errors";
import type { ShellEvent } from "./ipc";
import type {
  DesktopStatus,
  DeviceContext,
  FiscalReceipt,
  FiscalSaleInput,
  FiscalSettings,
  FiscalStatus,
  JournalCounts,
  JournalEntry,
  OfflineCatalogItem,
  PrinterSettings,
  PrintersResult,
  ReceiptDocument,
  RecordSaleInput,
  RecordedSale,
  ServerReply,
  SnapshotMeta,
  SyncOutcome,
  UpdateStatus,
} from "./types";
import type { SessionRecord } from "../session-types";

export { isDesktopShell, isShellOrigin } from "./ipc";
export { DesktopError, toDesktopError, isDesktopError } from "./errors";
export { onlineState, salesState, sellOffline, setOnline, setSalesAway } from "./online";

type Unlisten = () => Promise<void>;

/** Invokes one command of the core; every failure becomes a DesktopError. */
export async function invokeDesktop<T>(command: string, args: object = {}): Promise<T> {
  try {
    return (await shellIpc().invoke(command, args)) as T;
  } catch (e) {
    throw toDesktopError(e);
  }
}

async function listenDesktop<T>(event: string, callback: (payload: T) => void): Promise<Unlisten> {
  return shellIpc().listen(event, (e) => callback((e as ShellEvent<T>).payload));
}

let pairedCache: Promise<boolean> | null = null;

/**
 * Whether this computer is paired with a cash register. Concurrent callers share
 * one status call. A failed status call answers false but is not remembered, so
 * a core that was busy or starting is asked again on the next use.
 */
export function isDesktopPaired(): Promise<boolean> {
  if (!isDesktopShell()) return Promise.resolve(false);
  if (pairedCache) return pairedCache;
  const pending: Promise<boolean> = invokeDesktop<DesktopStatus>("desktop_status", {}).then(
    (s) => s != null && s.device != null,
    () => {
      if (pairedCache === pending) pairedCache = null;
      return false;
    },
  );
  pairedCache = pending;
  return pending;
}

export function resetPairedCache(): void {
  pairedCache = null;
}

/** Local wall-clock time as YYYY-MM-DD HH:MM:SS. */
export function localTimestamp(date: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return (
    `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())} ` +
    `${p(date.getHours())}:${p(date.getMinutes())}:${p(date.getSeconds())}`
  );
}

export function journalState(counts: JournalCounts): "conflict" | "pending" | "ok" {
  if (counts.conflict > 0) return "conflict";
  if (counts.pending + counts.sending > 0) return "pending";
  return "ok";
}

export function grantRemainingMs(status: DesktopStatus, now: number = Date.now()): number | null {
  const g = status.grant;
  if (!g || g.state !== "active") return null;
  return Math.max(0, g.offline_until_ms - now);
}

export function updateOverlayVisible(status: UpdateStatus | null | undefined): boolean {
  return status != null && (status.available != null || status.required_by_server === true);
}

export function updatePercent(status: UpdateStatus): number | null {
  const total = status.total;
  if (total == null || !(total > 0)) return null;
  return Math.min(100, Math.trunc((status.downloaded * 100) / total));
}

async function afterSuccessReset<T>(p: Promise<T>): Promise<T> {
  const v = await p;
  resetPairedCache();
  return v;
}

/** One member per command of the core, plus the event subscriptions. */
export const desktop = {
  status: () => invokeDesktop<DesktopStatus>("desktop_status", {}),
  journalCounts: () => invokeDesktop<JournalCounts>("journal_counts", {}),
  journalList: (status?: string | null, limit?: number) =>
    invokeDesktop<JournalEntry[]>("journal_list", { status: status ?? null, limit: limit ?? 100 }),
  currentSnapshot: (tenantId: string, branchId: string) =>
    invokeDesktop<SnapshotMeta | null>("catalog_snapshot_current", {
      scope: { tenant_id: tenantId, branch_id: branchId },
    }),
  pair: (baseUrl: string, code: string, name: string) =>
    afterSuccessReset(invokeDesktop<DeviceContext>("device_pair", { base_url: baseUrl, code, name })),
  signIn: (email: string, password: string) =>
    invokeDesktop<SessionRecord>("device_sign_in", { email, password }),
  browserLogin: (baseUrl: string | null) =>
    afterSuccessReset(invokeDesktop<SessionRecord>("device_browser_login", { base_url: baseUrl })),
  cancelBrowserLogin: () => invokeDesktop<null>("device_browser_login_cancel", {}),
  syncNow: () => invokeDesktop<SyncOutcome>("sync_now", {}),
  /** The whole offline catalog, or the page of at most `limit` items after the item `after` (from the first without one). */
  offlineCatalog: (page?: { after: string | null; limit: number }) =>
    invokeDesktop<OfflineCatalogItem[]>("offline_catalog", page ?? {}),
  /** The offline catalog's items, in its order, whose barcode or sku is `code` without regard to ASCII case. */
  offlineCatalogCode: (code: string) => invokeDesktop<OfflineCatalogItem[]>("offline_catalog", { code }),
  cachedMe: () => invokeDesktop<SessionRecord | null>("cached_me", {}),
  recordSale: (input: RecordSaleInput) => invokeDesktop<RecordedSale>("journal_record_sale", { input }),
  onSync: (callback: (outcome: SyncOutcome) => void) => listenDesktop<SyncOutcome>("desktop://sync", callback),
  /** The core ended the session (by any way) and removed its private page state; the payload is sync.ts's to read. */
  onSessionEnded: (callback: (payload: unknown) => void) =>
    listenDesktop<unknown>("desktop://session-ended", (payload) => callback(payload)),
  updateStatus: () => invokeDesktop<UpdateStatus>("update_status", {}),
  updateCheck: () => invokeDesktop<unknown>("update_check", {}),
  updateInstall: () => invokeDesktop<unknown>("update_install", {}),
  openDownloadPage: () => invokeDesktop<unknown>("update_open_download_page", {}),
  onUpdate: (callback: (status: UpdateStatus) => void) =>
    listenDesktop<UpdateStatus>("desktop://update", callback),
  printers: () => invokeDesktop<PrintersResult>("printers_list", {}),
  savePrinterSettings: (settings: PrinterSettings) => invokeDesktop<unknown>("printer_settings_save", { settings }),
  printDocument: (doc: ReceiptDocument, cashSale: boolean) =>
    invokeDesktop<unknown>("print_document", { doc, cash_sale: cashSale }),
  printTest: () => invokeDesktop<unknown>("print_test", {}),
  fiscalSettings: () => invokeDesktop<FiscalSettings>("fiscal_settings_get", {}),
  saveFiscalSettings: (settings: FiscalSettings) => invokeDesktop<unknown>("fiscal_settings_save", { settings }),
  fiscalStatus: () => invokeDesktop<FiscalStatus>("fiscal_status", { now_local: localTimestamp() }),
  fiscalRegister: (input: FiscalSaleInput) => invokeDesktop<FiscalReceipt>("fiscal_register", { input }),
  fiscalRetry: (docKey: string) => invokeDesktop<FiscalReceipt>("fiscal_retry", { doc_key: docKey }),
  fiscalReceipt: (docKey: string) => invokeDesktop<FiscalReceipt | null>("fiscal_receipt", { doc_key: docKey }),
  fiscalList: (status?: string | null, limit?: number) =>
    invokeDesktop<FiscalReceipt[]>("fiscal_list", { status: status ?? null, limit: limit ?? 100 }),
  fiscalZ: (open: boolean) => invokeDesktop<null>("fiscal_z", { open }),
  signOut: () => invokeDesktop<null>("device_sign_out", {}),
  unpair: async (): Promise<void> => {
    await afterSuccessReset(invokeDesktop<null>("device_unpair", {}));
  },
};

export type Desktop = typeof desktop;

/** The cashier whose kept purchase a request carries: their user id and the pairing's device id. */
export interface RequestOwner {
  user: string;
  shop: string;
}

/** The core's answer to a kept purchase's request with no session of its owner: nothing left the till. */
export const NOT_OWNERS_SESSION = "not_owners_session";

/**
 * The proxy of the page's server requests (used by the server transport). A request marked with its
 * `owner` goes only under that cashier's session; otherwise the core answers NOT_OWNERS_SESSION.
 */
export function apiFetchCommand(args: {
  method: string;
  path: string;
  body: string | null;
  headers: [string, string][];
  owner?: RequestOwner;
}): Promise<ServerReply> {
  return invokeDesktop<ServerReply>("api_fetch", args);
}
