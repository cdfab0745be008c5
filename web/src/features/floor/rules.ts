/* The floor's and the tab's rules: the summary, guests, lines and batches, the menu, the amount to pay. */
import { pricedVariants, type CatalogProduct, type PosCatalog } from "@/lib/catalog-types";
import { mulDivRound, type CartLine } from "@/lib/cart";
import type { Payment } from "@/lib/payment";
import { parseMoney } from "@/utils/money";
import type { FloorEntry, TabItem, TabOrder } from "./types";

export function floorSummary(entries: readonly FloorEntry[]): { busy: number; free: number } {
  const busy = entries.filter((e) => e?.tab).length;
  return { busy, free: entries.length - busy };
}

/** Empty means "not given"; otherwise a whole number from 1 to 100. */
export function parseGuests(text: string): { valid: boolean; guests?: number } {
  const s = text.trim();
  if (s === "") return { valid: true };
  if (!/^\d+$/.test(s)) return { valid: false };
  const n = Number(s);
  return n >= 1 && n <= 100 ? { valid: true, guests: n } : { valid: false };
}

export interface TabView {
  open: boolean;
  lines: TabItem[];
  unsent: TabItem[];
  batches: { batchNo: number; lines: TabItem[] }[];
}

export function tabView(order: TabOrder): TabView {
  const items = Array.isArray(order.items) ? order.items : [];
  const lines = items.filter((i) => i && i.kitchen_status !== "voided");
  const unsent = lines.filter((i) => i.kitchen_status === "draft");
  const byBatch = new Map<number, TabItem[]>();
  for (const l of lines) {
    if (l.kitchen_status === "draft") continue;
    const n = Number.isSafeInteger(l.batch_no) ? (l.batch_no as number) : 0;
    byBatch.set(n, [...(byBatch.get(n) ?? []), l]);
  }
  const batches = [...byBatch.entries()].sort((a, b) => a[0] - b[0]).map(([batchNo, ls]) => ({ batchNo, lines: ls }));
  return { open: order.status === "placed", lines, unsent, batches };
}

/** A batch is handed over once all of it is done and something in it waits at the pass. */
export function canServeBatch(lines: readonly TabItem[], open: boolean): boolean {
  if (!open) return false;
  const done = lines.every((l) => ["ready", "served", "none"].includes(String(l.kitchen_status)));
  return done && lines.some((l) => l.kitchen_status === "ready");
}

/** What tapping a menu tile does: nothing without variants, one unit of a plain item, else the product dialog. */
export function tileAction(product: CatalogProduct): "none" | "add" | "dialog" {
  const variants = pricedVariants(product);
  if (variants.length === 0) return "none";
  const plain =
    variants.length === 1 && (product.modifier_group_ids ?? []).length === 0 && !product.allow_fractional && product.kind !== "prepared";
  return plain ? "add" : "dialog";
}

export function soldOut(product: CatalogProduct): boolean {
  const variants = pricedVariants(product);
  return !!product.track_stock && variants.length > 0 && variants.every((v) => (v.available_qty ?? 0) <= 0);
}

/** A search text finds names across categories; otherwise the chosen category, or all; catalog order kept. */
export function menuProducts(catalog: PosCatalog | undefined, search: string, categoryId: string | null): CatalogProduct[] {
  const products = (catalog?.products ?? []).filter((p) => p && typeof p.name === "string");
  const q = search.trim().toLowerCase();
  if (q !== "") return products.filter((p) => p.name.toLowerCase().includes(q));
  return categoryId === null ? products : products.filter((p) => p.category_id === categoryId);
}

export function itemsBody(lines: readonly CartLine[]) {
  return {
    items: lines.map((l) => ({
      variant_id: l.variantId,
      qty: l.qty,
      modifier_ids: l.modifierIds,
      ...(l.note ? { note: l.note } : {}),
    })),
  };
}

export interface PayAmount {
  /** The parsed discount, or null when the text does not parse. */
  discount: number | null;
  /** The discount parsed and is at most the subtotal. */
  valid: boolean;
  amount: number;
}

/**
 * The amount to pay for a discount text. Without a valid discount, or with
 * none, the order's own total. When the order carries a service charge whose rate this session
 * does not know (another branch), the order's total as well: a payment worked
 * out without the charge would fall short of what the server asks.
 */
export function payAmount(order: TabOrder, serviceBp: number | null, discountText: string): PayAmount {
  const subtotal = order.subtotal_amount ?? 0;
  const total = order.total_amount ?? 0;
  const charged = (order.service_charge_amount ?? 0) > 0;
  const discount = discountText.trim() === "" ? 0 : parseMoney(discountText);
  const valid = discount !== null && discount <= subtotal;
  if (!valid || discount === 0 || (charged && serviceBp === null)) return { discount, valid, amount: total };
  const rest = Math.max(subtotal - discount, 0);
  return { discount, valid, amount: rest + (charged ? mulDivRound(rest, serviceBp ?? 0, 10000) : 0) };
}

export function payBody(shiftId: string, payments: Payment[], discount: number | null) {
  return { shift_id: shiftId, payments, ...(discount ? { discount_amount: discount } : {}) };
}
