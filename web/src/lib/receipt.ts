/* The server's receipt record and the Document the core prints from it. */
import type { Dict } from "./i18n";
import type { FiscalReceipt } from "./desktop/types";
import { formatMoney } from "@/utils/money";
import { formatQty } from "@/utils/qty";
import { formatDateTime } from "@/utils/dates";
import { bpPercent } from "./cart";

export { bpPercent } from "./cart";

export interface ReceiptItem {
  name?: string | null;
  qty?: number | null;
  unit?: string | null;
  unit_price_amount?: number | null;
  discount_amount?: number | null;
  line_total_amount?: number | null;
  modifiers?: string[] | null;
}

export interface ReceiptPayment {
  method?: string | null;
  amount?: number | null;
  tendered_amount?: number | null;
  change_amount?: number | null;
}

export interface ReceiptPayload {
  kind?: "sale" | "return" | string | null;
  document_number?: string | number | null;
  order_number?: string | number | null;
  tenant_name?: string | null;
  branch_name?: string | null;
  branch_address?: string | null;
  branch_phone?: string | null;
  header?: string | null;
  footer?: string | null;
  queue_number?: string | number | null;
  register_name?: string | null;
  shift_number?: string | number | null;
  cashier_name?: string | null;
  issued_at?: string | null;
  timezone?: string | null;
  currency?: string | null;
  fulfillment_type?: string | null;
  table_label?: string | null;
  items?: ReceiptItem[] | null;
  subtotal_amount?: number | null;
  discount_amount?: number | null;
  service_charge_amount?: number | null;
  service_charge_bp?: number | null;
  total_amount?: number | null;
  payments?: ReceiptPayment[] | null;
  reason?: string | null;
  fiscal?: unknown;
}

export interface Receipt {
  id: string;
  kind?: "sale" | "return" | string;
  order_id?: string | null;
  return_id?: string | null;
  printed_count?: number | null;
  created_at?: string | null;
  payload?: ReceiptPayload | null;
}

/** The page writes only the keys each line needs; the core defaults the rest. */
export type DocLine =
  | { kind: "center"; text: string; bold?: boolean; big?: boolean }
  | { kind: "text"; text: string; bold?: boolean }
  | { kind: "pair"; left: string; right: string; bold: boolean }
  | { kind: "divider" }
  | { kind: "qr"; data: string };

export interface Document {
  lines: DocLine[];
}

export type FiscalResult = Pick<
  FiscalReceipt,
  "status" | "qr_url" | "terminal_id" | "receipt_seq" | "fiscal_sign" | "fiscal_time"
>;

export function isRegistered(f: FiscalResult | null | undefined): f is FiscalResult {
  return f != null && f.status === "registered" && typeof f.qr_url === "string" && f.qr_url !== "";
}

/** Every value put into a document is a string: an absent one is "". */
function str(v: unknown): string {
  if (typeof v === "string") return v;
  if (typeof v === "number" && Number.isFinite(v)) return String(v);
  return "";
}

function present(v: unknown): boolean {
  return str(v) !== "";
}

function money(v: unknown): string {
  return typeof v === "number" && Number.isSafeInteger(v) ? formatMoney(v) : "";
}

function amount(v: unknown): number {
  return typeof v === "number" && Number.isSafeInteger(v) ? v : 0;
}

/** YYYYMMDDHHMMSS of the fiscal module as DD.MM.YYYY HH:MM; any other text as it came. */
export function fiscalTimeText(time: string | null | undefined): string {
  const t = str(time);
  if (t.length !== 14) return t;
  return `${t.slice(6, 8)}.${t.slice(4, 6)}.${t.slice(0, 4)} ${t.slice(8, 10)}:${t.slice(10, 12)}`;
}

function issuedText(p: ReceiptPayload): string {
  const at = str(p.issued_at);
  const ms = Date.parse(at);
  if (at === "" || Number.isNaN(ms)) return at;
  try {
    return formatDateTime(ms, str(p.timezone) || "Asia/Tashkent");
  } catch {
    return formatDateTime(ms, "Asia/Tashkent");
  }
}

export function isReturn(r: Receipt): boolean {
  return (r.payload?.kind ?? r.kind) === "return";
}

/** A sale with a cash payment: the only kind of receipt that opens the cash drawer. */
export function isCashSale(r: Receipt): boolean {
  const p = r.payload;
  return p?.kind === "sale" && (p.payments ?? []).some((x) => x?.method === "cash");
}

/** The receipt as the core's Document, in the receipt's fixed order. */
export function receiptDocument(receipt: Receipt, t: Dict, fiscal?: FiscalResult | null): Document {
  const p: ReceiptPayload = receipt.payload ?? {};
  const tr = t.receipt;
  const ret = isReturn(receipt);
  const lines: DocLine[] = [];
  const divider = () => lines.push({ kind: "divider" });
  const center = (text: string, extra: { bold?: boolean; big?: boolean } = {}) =>
    lines.push({ kind: "center", text, ...extra });
  const pair = (left: string, right: string, bold = false) => lines.push({ kind: "pair", left, right, bold });

  center(str(p.tenant_name), { bold: true, big: true });
  center(str(p.branch_name));
  if (present(p.branch_address)) center(str(p.branch_address));
  if (present(p.branch_phone)) center(`${tr.tel} ${str(p.branch_phone)}`);
  if (present(p.header)) center(str(p.header));
  if (present(p.queue_number)) {
    divider();
    center(tr.queue);
    center(str(p.queue_number), { bold: true, big: true });
  }
  divider();
  center(ret ? tr.returnNo(str(p.document_number)) : tr.saleNo(str(p.document_number)), { bold: true });
  if (ret) center(tr.original(str(p.order_number)));
  pair(tr.date, issuedText(p));
  if (present(p.register_name)) {
    pair(tr.register, str(p.register_name) + (present(p.shift_number) ? tr.shift(str(p.shift_number)) : ""));
  }
  pair(tr.cashier, str(p.cashier_name));
  const ft = str(p.fulfillment_type);
  const ftName = (t.fulfillment as Record<string, string>)[ft] ?? ft;
  pair(tr.type, ftName + (present(p.table_label) ? ` · ${str(p.table_label)}` : ""));
  divider();

  for (const item of p.items ?? []) {
    if (!item) continue;
    lines.push({ kind: "text", text: str(item.name), bold: true });
    const mods = (item.modifiers ?? []).filter((m) => typeof m === "string");
    if (mods.length > 0) lines.push({ kind: "text", text: "+ " + mods.join(", ") });
    const qty = typeof item.qty === "number" && Number.isSafeInteger(item.qty) ? formatQty(item.qty, str(item.unit)) : "";
    pair(`  ${qty} × ${money(item.unit_price_amount)}`, money(item.line_total_amount));
    if (amount(item.discount_amount) > 0) pair(tr.discountLine, "−" + money(item.discount_amount));
  }
  divider();

  if (!ret) {
    pair(tr.subtotal, money(p.subtotal_amount));
    if (amount(p.discount_amount) > 0) pair(tr.discount, "−" + money(p.discount_amount));
    if (amount(p.service_charge_amount) > 0) {
      const bp = p.service_charge_bp;
      const rate = typeof bp === "number" && Number.isSafeInteger(bp) ? ` (${bpPercent(bp)}%)` : "";
      pair(tr.service + rate, money(p.service_charge_amount));
    }
  }
  pair(ret ? tr.returned : tr.total, money(p.total_amount), true);
  divider();

  for (const pay of p.payments ?? []) {
    if (!pay) continue;
    const method = str(pay.method);
    pair((t.methods as Record<string, string>)[method] ?? method, money(pay.amount));
    if (typeof pay.tendered_amount === "number") pair(tr.tendered, money(pay.tendered_amount));
    if (amount(pay.change_amount) > 0) pair(tr.change, money(pay.change_amount));
  }
  if (ret && present(p.reason)) lines.push({ kind: "text", text: tr.reason(str(p.reason)) });
  divider();
  if (present(p.footer)) center(str(p.footer));

  if (isRegistered(fiscal)) {
    center(tr.fiscalTitle, { bold: true });
    pair(tr.fiscalTerminal, str(fiscal.terminal_id));
    pair(tr.fiscalSeq, str(fiscal.receipt_seq));
    pair(tr.fiscalSign, str(fiscal.fiscal_sign));
    pair(tr.fiscalTime, fiscalTimeText(fiscal.fiscal_time));
    lines.push({ kind: "qr", data: str(fiscal.qr_url) });
    center(tr.fiscalCheck);
  } else {
    center(tr.notFiscal);
  }
  const printed = amount(receipt.printed_count);
  if (printed > 1) center(tr.copy(printed));
  return { lines };
}
