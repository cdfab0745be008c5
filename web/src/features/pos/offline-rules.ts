/* The offline cashier's rules: cart lines from the core's offline catalog, what blocks paying, the journal record and the local receipt. */
import { cartTotals, qtyStep, type CartLine, type NewCartLine } from "@/lib/cart";
import type { Payment } from "@/lib/payment";
import type { Receipt } from "@/lib/receipt";
import type { Branch, SessionRecord } from "@/lib/session-types";
import type { DesktopStatus, OfflineCatalogItem, RecordSaleInput } from "@/lib/desktop/types";
import { substringFilter } from "@/lib/catalog-search";
import { formatPhone } from "@/utils/phone";
import { normalizeScannedCode } from "@/utils/scanner";

/** No quota for the variant means no limit. */
export const NO_LIMIT = Number.MAX_SAFE_INTEGER;

export function offlineLine(item: OfflineCatalogItem): NewCartLine {
  return {
    productId: item.product_id,
    productName: item.product_name,
    variantId: item.variant_id,
    variantName: item.variant_name ?? "",
    unit: item.unit,
    fractional: item.allow_fractional,
    trackStock: item.track_stock,
    available: item.quota_left ?? NO_LIMIT,
    unitPrice: item.price_amount,
    qty: 1000,
    modifierIds: [],
    modifierNames: [],
  };
}

/** Plus stops where a tracked line would pass its offline quota. */
export function plusDisabled(line: Pick<CartLine, "trackStock" | "qty" | "available" | "fractional">): boolean {
  return line.trackStock && line.qty + qtyStep(line.fractional) > line.available;
}

/** A tile of a tracked item without quota left cannot be tapped. */
export function soldOut(item: Pick<OfflineCatalogItem, "track_stock" | "quota_left">): boolean {
  return item.track_stock && (item.quota_left === null || item.quota_left <= 0);
}

export type OfflineBlock = "noGrant" | "noShift" | null;

/** Why paying is blocked: no usable grant, or a grant without a shift opened online. */
export function offlineBlock(status: DesktopStatus | null | undefined): OfflineBlock {
  const g = status?.grant;
  if (!g || g.state !== "active") return "noGrant";
  if (!g.shift_id) return "noShift";
  return null;
}

const byNames = substringFilter<OfflineCatalogItem>((i) => [String(i.product_name ?? ""), String(i.variant_name ?? "")]);

/** Items whose product or variant name holds the search text, in the core's order; all of them (the same list) without one. */
export function visibleItems(items: readonly OfflineCatalogItem[], search: string): readonly OfflineCatalogItem[] {
  const q = search.trim().toLowerCase();
  return q ? byNames(items, q) : items;
}

/** Makes the search texts of the items between frames; the returned function stops it. */
export function prepareSearch(items: readonly OfflineCatalogItem[]): () => void {
  return byNames.prepare(items);
}

/** Items by their codes: each code keyed to the place of its item in the list the index was made of. */
export class CodeIndex {
  constructor(
    readonly items: readonly OfflineCatalogItem[],
    readonly places: ReadonlyMap<string, number>,
  ) {}
  get(code: string): OfflineCatalogItem | undefined {
    const at = this.places.get(code);
    return at === undefined ? undefined : this.items[at];
  }
}

/** Barcodes as they are, SKUs lower-cased; a later item wins a shared key. */
export function codeIndex(items: readonly OfflineCatalogItem[]): CodeIndex {
  const places = new Map<string, number>();
  items.forEach((i, at) => {
    if (i.barcode) places.set(i.barcode, at);
    if (i.sku) places.set(i.sku.toLowerCase(), at);
  });
  return new CodeIndex(items, places);
}

/**
 * The index of `after`, made from the index of `before` when the catalog read again holds the same
 * codes at the same places (a sale changed quotas only): the codes' places are taken over as they
 * are, so nothing is made per item. Else made anew.
 */
export function nextCodeIndex(index: CodeIndex, before: readonly OfflineCatalogItem[], after: readonly OfflineCatalogItem[]): CodeIndex {
  if (index.items !== before || before.length !== after.length) return codeIndex(after);
  let changed = false;
  for (let i = 0; i < after.length; i++) {
    if (after[i] === before[i]) continue;
    if (after[i].barcode !== before[i].barcode || after[i].sku !== before[i].sku) return codeIndex(after);
    changed = true;
  }
  return changed ? new CodeIndex(after, index.places) : index;
}

// Where each variant stands in a list, for the lists that have it made (null: a variant comes twice).
// A list made from another with the same items in the same places takes its positions over.
const positionsOf = new WeakMap<readonly OfflineCatalogItem[], Map<string, number> | null>();

/** Notes where each variant of `items` stands, so that a sale finds what it sold without going through the list. */
export function noteVariantPositions(items: readonly OfflineCatalogItem[]): void {
  if (positionsOf.has(items)) return;
  const at = new Map<string, number>();
  for (let i = 0; i < items.length; i++) {
    if (at.has(items[i].variant_id)) return void positionsOf.set(items, null);
    at.set(items[i].variant_id, i);
  }
  positionsOf.set(items, at);
}

/**
 * The catalog after a recorded sale: each tracked item with a quota less what the sale's lines
 * sold of it, as the core takes it from the grant's quota; every other item stays the same object,
 * and the list itself when the sale changed no quota. Lines without a variant or a whole quantity
 * are passed over. Nothing is made for an item the sale did not sell, and a list whose variants'
 * places are noted (see `noteVariantPositions`) is not even gone through: a sale costs the same
 * beside 1,000 items as beside 40,000, where reading the catalog again held the screen while the
 * cashier scanned the next code.
 */
export function quotasAfterSale(items: readonly OfflineCatalogItem[], lines: readonly unknown[]): readonly OfflineCatalogItem[] {
  const sold = new Map<string, number>();
  for (const line of Array.isArray(lines) ? lines : []) {
    const { variant_id, qty } = (line ?? {}) as { variant_id?: unknown; qty?: unknown };
    if (typeof variant_id !== "string" || typeof qty !== "number" || !Number.isSafeInteger(qty)) continue;
    sold.set(variant_id, (sold.get(variant_id) ?? 0) + qty);
  }
  if (sold.size === 0) return items;
  const at = positionsOf.get(items);
  const places = at ? [...sold.keys()].flatMap((v) => at.get(v) ?? []) : items.keys();
  let next: OfflineCatalogItem[] | null = null;
  for (const i of places) {
    const item = items[i];
    const qty = sold.get(item.variant_id);
    if (qty === undefined || !item.track_stock || item.quota_left == null) continue;
    next ??= items.slice();
    next[i] = { ...item, quota_left: item.quota_left - qty };
  }
  if (!next) return items;
  if (at !== undefined) positionsOf.set(next, at);
  return next;
}

export function findByCode(index: CodeIndex, code: string): OfflineCatalogItem | null {
  return index.get(code) ?? index.get(code.toLowerCase()) ?? null;
}

/** The longest code the core looks up; an ASCII code has as many bytes as characters. */
export const MAX_CORE_CODE = 256;

/**
 * Whether the core can answer every item that findByCode could pick for the code from the whole catalog
 * (the items whose barcode or sku is the code without regard to case): it folds ASCII letters alone, so
 * only an ASCII code is folded there as here.
 */
export function coreFindsCode(code: string): boolean {
  return code.length > 0 && code.length <= MAX_CORE_CODE && /^\p{ASCII}*$/u.test(code);
}

/** Enter in the search field: a code, else the only visible item. */
export function findForEnter(
  index: CodeIndex,
  visible: readonly OfflineCatalogItem[],
  text: string,
): { code: string; item: OfflineCatalogItem | null } {
  const code = normalizeScannedCode(text);
  if (!code) return { code, item: null };
  return { code, item: findByCode(index, code) ?? (visible.length === 1 ? visible[0] : null) };
}

/** The journal's input, keys in the order the core's record reads them. */
export function recordInput(clientSaleId: string, lines: readonly CartLine[], payments: readonly Payment[]): RecordSaleInput {
  return {
    client_sale_id: clientSaleId,
    expected_total_amount: cartTotals(lines, 0).total,
    lines: lines.map((l) => ({ variant_id: l.variantId, qty: l.qty })),
    payments: payments.map((p) => ({ method: p.method, amount: p.amount, tendered_amount: p.tendered_amount ?? null })),
  };
}

/** Whether two journal inputs ask for the same sale: the same lines and payments. */
export function sameSale(a: RecordSaleInput, b: RecordSaleInput): boolean {
  return JSON.stringify([a.lines, a.payments]) === JSON.stringify([b.lines, b.payments]);
}

/**
 * The cart that is left to sell once an earlier attempt turned out to be stored: each line
 * less what the stored sale already holds of its variant; lines used up are dropped.
 */
export function leftAfter(cart: readonly CartLine[], stored: RecordSaleInput["lines"]): CartLine[] {
  const sold = new Map<string, number>();
  for (const l of stored) sold.set(l.variant_id, (sold.get(l.variant_id) ?? 0) + l.qty);
  const left: CartLine[] = [];
  for (const line of cart) {
    const taken = Math.min(sold.get(line.variantId) ?? 0, line.qty);
    sold.set(line.variantId, (sold.get(line.variantId) ?? 0) - taken);
    if (line.qty - taken > 0) left.push({ ...line, qty: line.qty - taken });
  }
  return left;
}

/** The most the core's journal takes as an amount, the cash tendered included (tiyin). */
export const JOURNAL_MAX_AMOUNT = 10_000_000_000_000;

/**
 * Whether the core refused the payments for cash tendered beyond the most it takes: it answers that
 * as an invalid payment, in the words it uses for too little cash, so the till says it in its own.
 */
export function tenderedOverJournalMax(code: string | undefined, payments: readonly Payment[]): boolean {
  return code === "invalid_payment" && payments.some((p) => p.method === "cash" && (p.tendered_amount ?? 0) > JOURNAL_MAX_AMOUNT);
}

/** Only a storage failure may have stored the sale after all, so only then is its id kept for the retry. */
export function keepSaleIdAfter(code: string | undefined): boolean {
  return code === "storage_error";
}

interface SaleLineRow {
  product_name: string;
  variant_name: string | null;
  unit: string;
  unit_price_amount: number;
  qty: number;
  line_total_amount: number;
}
interface SalePaymentRow {
  method: string;
  amount: number;
  tendered_amount: number | null;
  change_amount: number | null;
}
export interface RecordedSaleRows {
  client_sale_id: string;
  device_seq: number;
  sold_at_ms: number;
  total_amount: number;
  lines: unknown[];
  payments: unknown[];
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

/** The branch the paired register belongs to; the session's first branch when the core names none it knows. */
export function receiptBranch(session: Pick<SessionRecord, "branches">, status: DesktopStatus | null | undefined): Branch | undefined {
  const id = status?.device?.branch_id;
  return session.branches.find((b) => b.id === id) ?? session.branches[0];
}

/** The local receipt of a recorded sale, shaped as the server's receipt record. */
export function localReceipt(sale: RecordedSaleRows, session: SessionRecord, status: DesktopStatus | null | undefined): Receipt {
  const at = new Date(sale.sold_at_ms).toISOString();
  const branch = receiptBranch(session, status);
  const lines = (Array.isArray(sale.lines) ? sale.lines : []) as SaleLineRow[];
  const payments = (Array.isArray(sale.payments) ? sale.payments : []) as SalePaymentRow[];
  return {
    id: sale.client_sale_id,
    kind: "sale",
    order_id: sale.client_sale_id,
    printed_count: 0,
    created_at: at,
    payload: {
      kind: "sale",
      document_number: sale.device_seq,
      order_number: sale.device_seq,
      tenant_name: session.tenant.name,
      branch_name: text(branch?.name),
      branch_address: text(branch?.address),
      // Shown as the server shows it on an online receipt: +998 71 200 00 00.
      branch_phone: text(branch?.phone) === "" ? "" : formatPhone(text(branch?.phone)),
      header: text(branch?.receipt_header),
      footer: text(branch?.receipt_footer),
      ...(status?.device ? { register_name: status.device.register_name } : {}),
      cashier_name: session.user.display_name,
      issued_at: at,
      timezone: session.tenant.timezone,
      currency: session.tenant.currency,
      fulfillment_type: "immediate_handover",
      items: lines.map((l) => ({
        name: l.variant_name ? `${l.product_name} · ${l.variant_name}` : l.product_name,
        qty: l.qty,
        unit: l.unit,
        unit_price_amount: l.unit_price_amount,
        line_total_amount: l.line_total_amount,
        discount_amount: 0,
        modifiers: [],
      })),
      subtotal_amount: sale.total_amount,
      total_amount: sale.total_amount,
      discount_amount: 0,
      service_charge_amount: 0,
      payments: payments.map((p) => ({
        method: p.method,
        amount: p.amount,
        ...(p.tendered_amount != null ? { tendered_amount: p.tendered_amount } : {}),
        ...(p.change_amount != null ? { change_amount: p.change_amount } : {}),
      })),
      fiscal: false,
    },
  };
}

/**
 * Whether the offline cart holds the same lines as the online sale left without an answer: then the
 * cashier most likely sells that purchase again, and "that purchase" is the suggested answer.
 */
export function sameLines(items: readonly { variant_id: string; qty: number }[], cart: readonly CartLine[]): boolean {
  const held = (xs: [string, number][]) => xs.map((x) => x.join("×")).sort().join();
  return held(items.map((i) => [i.variant_id, i.qty])) === held(cart.map((l) => [l.variantId, l.qty]));
}
