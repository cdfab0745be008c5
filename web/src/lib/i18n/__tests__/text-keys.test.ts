import { describe, expect, it } from "vitest";
import { uz } from "../uz";
import { ru } from "../ru";
import { LANGUAGE_NAMES } from "..";
import { leafPaths, pageSources, textReads, type TableRead } from "./source-scan";
import type { PresetName } from "@/utils/dates";
import type { Unit } from "@/utils/qty";
import type { Kind } from "@/features/products/form";
import type { Bucket } from "@/features/dashboard/figures";
import type { KitchenStatus } from "@/features/floor/types";
import type { BlockingMessage } from "@/features/inventory/adjust";
import type { MemberBadge } from "@/features/staff/roles";
import { SENSITIVE_PERMISSIONS } from "@/features/staff/roles";
import type { NavGroupKey, NavLabelKey, ShortcutKey } from "@/features/admin/nav";
import type { JournalEntry, UpdatePhase } from "@/lib/desktop/types";
import type { PublicTenant } from "@/features/auth/api/sign-in";

/** Every value of a union; the compiler refuses a table that misses one or adds another. */
const all = <T extends string>(table: Record<T, true>): T[] => Object.keys(table) as T[];

// Values the server sends as plain strings, as its records define them.
const ROLES = ["owner", "manager", "cashier", "operator", "warehouse", "courier", "waiter", "kitchen"];
const METHODS = ["cash", "card", "transfer"];
const FULFILLMENT = ["immediate_handover", "dine_in", "pickup", "delivery"];
const ORDER_STATUSES = ["draft", "placed", "confirmed", "ready", "completed", "cancelled", "expired"];
const JOB_STATUSES = ["pending", "assigned", "accepted", "picked_up", "delivered", "failed", "cancelled"];
const CHANNELS = ["pos", "telegram_mini_app", "phone_operator", "web_store"];
const PAYMENT_STATUSES = ["unpaid", "paid", "partially_paid", "partially_refunded", "refunded"];
const FULFILLMENT_STATUSES = [
  "not_started", "reserved", "preparing", "ready_for_pickup", "out_for_delivery", "handed_over", "delivery_failed", "returned",
];
const MOVE_TYPES = [
  "receipt", "sale", "return_restock", "adjustment", "write_off", "reservation", "reservation_release", "transfer_in", "transfer_out",
];
const PRINTER_STATES = ["idle", "printing", "paused", "unknown"];
const UNITS = all<Unit>({ pcs: true, kg: true, l: true, m: true, portion: true });

interface TableEntry {
  file: string;
  /** A piece of the line that reads the table. */
  code: string;
  table: string;
  /** Every key the code can pick there. */
  keys: readonly string[];
}

/**
 * The places that pick a text by a value known only at run time. Each names its code, so a new
 * such place fails the scan until it is listed here with the values it can pass.
 */
const TABLE_READS: TableEntry[] = [
  { file: "components/AccountMenu.tsx", code: "t.roles as Record", table: "roles", keys: ROLES },
  { file: "features/admin/components/AdminLayout.tsx", code: "t.roles as Record", table: "roles", keys: ROLES },
  { file: "features/staff/components/Staff.tsx", code: "(t.roles as Record<string, string>)[code]", table: "roles", keys: ROLES },
  { file: "features/staff/components/Staff.tsx", code: "t.staff[badge]", table: "staff",
    keys: all<MemberBadge>({ disabled: true, pendingPassword: true, active: true }) },
  { file: "features/staff/components/Staff.tsx", code: "t.staff.perms[p]", table: "staff.perms", keys: SENSITIVE_PERMISSIONS },
  { file: "features/auth/components/LoginPage.tsx", code: "t.business as Record", table: "business",
    keys: all<PublicTenant["business_type"]>({ retail: true, cafe: true, restaurant: true, mixed: true }) },
  { file: "features/admin/components/AdminNav.tsx", code: "t.nav[g.title]", table: "nav",
    keys: all<NavGroupKey>({ groupSales: true, groupCatalog: true, groupTeam: true }) },
  { file: "features/admin/components/AdminNav.tsx", code: "t.nav[e.label]", table: "nav",
    keys: all<NavLabelKey>({
      dashboard: true, sales: true, orders: true, shifts: true, customers: true, products: true, inventory: true, staff: true, settings: true,
    }) },
  { file: "features/admin/components/AdminNav.tsx", code: "t.nav[s.key]", table: "nav",
    keys: all<ShortcutKey>({ tables: true, kitchen: true, openPos: true }) },
  { file: "components/dates/DateRangePicker.tsx", code: "t.dates.presets as Record<PresetName, string>", table: "dates.presets",
    keys: all<PresetName>({
      today: true, yesterday: true, "7d": true, "30d": true, "90d": true, thisMonth: true, lastMonth: true, "6m": true, "12m": true,
      "3y": true, thisYear: true, lastYear: true,
    }) },
  ...["components/ProductDialog.tsx", "features/pos/components/CartPanel.tsx", "features/pos/components/CatalogArea.tsx",
    "features/pos/components/OfflineTile.tsx", "features/products/components/ProductFormView.tsx",
    "features/products/components/Products.tsx", "utils/qty.ts"].map((file) => ({
    file, code: "units as Record<string, string>", table: "units", keys: UNITS,
  })),
  ...["features/products/components/ProductFormView.tsx", "features/products/components/Products.tsx"].map((file) => ({
    file, code: "t.kinds as Record", table: "kinds", keys: all<Kind>({ goods: true, prepared: true, service: true }),
  })),
  ...["components/ShiftReport.tsx", "features/dashboard/components/Dashboard.tsx", "features/sales/components/ReturnDialog.tsx",
    "features/sales/components/Sales.tsx", "lib/receipt.ts"].map((file) => ({
    file, code: "t.methods as Record", table: "methods", keys: METHODS,
  })),
  ...["features/dashboard/components/Dashboard.tsx", "features/kitchen/components/KitchenPage.tsx",
    "features/sales/components/Sales.tsx", "lib/receipt.ts"].map((file) => ({
    file, code: "t.fulfillment as Record", table: "fulfillment", keys: FULFILLMENT,
  })),
  { file: "features/dashboard/components/Dashboard.tsx", code: "t.dashboard.byBucket[bucket]", table: "dashboard.byBucket",
    keys: all<Bucket>({ day: true, week: true, month: true }) },
  { file: "features/dashboard/components/Dashboard.tsx", code: "t.dashboard.bucketCol[bucket]", table: "dashboard.bucketCol",
    keys: all<Bucket>({ day: true, week: true, month: true }) },
  { file: "components/order-ui/order-rules.ts", code: "named(t.status, status)", table: "orders.status", keys: ORDER_STATUSES },
  { file: "components/order-ui/order-rules.ts", code: "named(t.job, status)", table: "orders.job", keys: JOB_STATUSES },
  { file: "components/order-ui/order-rules.ts", code: "named(t.channel, channel)", table: "orders.channel", keys: CHANNELS },
  { file: "components/order-ui/order-rules.ts", code: "named(t.paymentEvent, value)", table: "orders.paymentEvent", keys: PAYMENT_STATUSES },
  { file: "components/order-ui/order-rules.ts", code: "named(t.fulfillmentEvent, value)", table: "orders.fulfillmentEvent",
    keys: FULFILLMENT_STATUSES },
  { file: "features/sales/components/Sales.tsx", code: "t.orders.status as Record", table: "orders.status", keys: ORDER_STATUSES },
  { file: "features/sales/components/Sales.tsx", code: "t.orders.job as Record", table: "orders.job", keys: JOB_STATUSES },
  { file: "features/sales/components/Sales.tsx", code: "t.orders.channel as Record", table: "orders.channel", keys: CHANNELS },
  { file: "features/sales/components/Sales.tsx", code: "t.orders.paymentEvent as Record", table: "orders.paymentEvent",
    keys: PAYMENT_STATUSES },
  { file: "features/sales/components/Sales.tsx", code: "t.orders.fulfillmentEvent as Record", table: "orders.fulfillmentEvent",
    keys: FULFILLMENT_STATUSES },
  { file: "features/sales/components/Sales.tsx", code: "t.sales.payStatus as Record", table: "sales.payStatus",
    keys: PAYMENT_STATUSES },
  { file: "features/orders/components/Orders.tsx", code: "t.orders[title]", table: "orders",
    keys: ["colNew", "colPreparing", "colReady"] },
  { file: "features/customers/components/Customers.tsx", code: "t.customers.status as Record", table: "customers.status",
    keys: ["completed", "cancelled", "placed", "ready"] },
  { file: "features/inventory/components/Inventory.tsx", code: "t.inventory.moves as Record", table: "inventory.moves",
    keys: MOVE_TYPES },
  { file: "features/inventory/components/AdjustDialog.tsx", code: "t.inventory[a.message]", table: "inventory",
    keys: all<BlockingMessage>({ badLow: true, nothing: true, needCount: true, needReason: true, needQty: true }) },
  { file: "features/floor/components/BillPane.tsx", code: "t.floor.kitchenStatus[status]", table: "floor.kitchenStatus",
    // "none" draws no badge and is never looked up.
    keys: all<Exclude<KitchenStatus, "none">>({ draft: true, new: true, preparing: true, ready: true, served: true, voided: true }) },
  { file: "features/pos/components/SalePayment.tsx", code: "t.methods[x.method]", table: "methods", keys: METHODS },
  { file: "features/pos/kept-texts.ts", code: "t.kept.why[r.code]", table: "kept.why",
    keys: ["shift_not_open", "shift_closed", "shift_not_owned", "shift_required", "insufficient_stock", "payment_total_mismatch",
      "total_changed", "idempotency_key_reused", "forbidden", "not_found", "validation_error", "conflict"] },
  { file: "components/till/JournalDialog.tsx", code: "j.status as Record", table: "pos.journal.status",
    keys: all<JournalEntry["status"]>({ pending: true, sending: true, synced: true, conflict: true }) },
  { file: "components/till/PrinterDialog.tsx", code: "t.printers.state as Record", table: "printers.state", keys: PRINTER_STATES },
  { file: "components/update/UpdateDialog.tsx", code: "t.update.phase[status.phase]", table: "update.phase",
    keys: all<UpdatePhase>({
      idle: true, checking: true, syncing: true, downloading: true, installing: true, restarting: true, failed: true,
    }) },
];

/** Each language's name is shown in every language, so it is kept at hand beside the dictionaries. */
const NAMED_ELSEWHERE = ["lang.name", "lang.short"];

const reads = textReads(uz, pageSources());
const listed = (r: TableRead) => TABLE_READS.filter((e) => e.file === r.file && e.table === r.table && r.code.includes(e.code));

describe("text keys read by the page", () => {
  it("every table picked at run time is listed with the values it can be given", () => {
    expect(reads.tables.filter((r) => listed(r).length === 0).map((r) => `${r.file}:${r.line} ${r.table}: ${r.code}`)).toEqual([]);
  });

  it("every listed table read is still in the code", () => {
    const stale = TABLE_READS.filter((e) => !reads.tables.some((r) => listed(r).includes(e)));
    expect(stale.map((e) => `${e.file}: ${e.code}`)).toEqual([]);
  });

  it.each([
    ["uz", uz],
    ["ru", ru],
  ] as const)("every value a table can be given has a text in %s", (_lang, dict) => {
    const missing: string[] = [];
    for (const e of TABLE_READS) {
      let node: unknown = dict;
      for (const seg of e.table.split(".")) node = (node as Record<string, unknown>)[seg];
      for (const key of e.keys) {
        const text = (node as Record<string, unknown>)[key];
        if (typeof text !== "string" || text === "") missing.push(`${e.table}.${key} (${e.file})`);
      }
    }
    expect(missing).toEqual([]);
  });

  it("every text of the dictionaries is read somewhere", () => {
    const used = new Set([
      ...reads.leaves,
      ...TABLE_READS.flatMap((e) => e.keys.map((k) => `${e.table}.${k}`)),
      ...NAMED_ELSEWHERE,
    ]);
    expect(leafPaths(uz).filter((p) => !used.has(p))).toEqual([]);
  });

  it("keeps each language's own name as its dictionary gives it", () => {
    expect(LANGUAGE_NAMES).toEqual({
      uz: { name: uz.lang.name, short: uz.lang.short },
      ru: { name: ru.lang.name, short: ru.lang.short },
    });
  });
});
