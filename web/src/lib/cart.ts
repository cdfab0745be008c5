/* The cart every selling screen keeps in memory: lines, merging, steps, money. */

export interface CartLine {
  key: string;
  productId: string;
  productName: string;
  variantId: string;
  variantName: string;
  unit: string;
  fractional: boolean;
  trackStock: boolean;
  /** The variant's available quantity in milli-units (the offline cashier puts its quota here). */
  available: number;
  /** Tiyin per whole unit, modifiers included. */
  unitPrice: number;
  /** Milli-units, above 0 while the line exists. */
  qty: number;
  modifierIds: string[];
  modifierNames: string[];
  note?: string;
}

export type NewCartLine = Omit<CartLine, "key">;

export interface CartTotals {
  subtotal: number;
  serviceCharge: number;
  total: number;
}

/** a × b / d rounded half up, computed exactly so large prices times quantities keep every digit. */
export function mulDivRound(a: number, b: number, d: number): number {
  const den = BigInt(d);
  return Number((BigInt(a) * BigInt(b) + den / 2n) / den);
}

export function lineTotal(line: Pick<CartLine, "unitPrice" | "qty">): number {
  return mulDivRound(line.unitPrice, line.qty, 1000);
}

/** Each line rounded on its own, then summed; the service charge on the subtotal. */
export function cartTotals(lines: readonly Pick<CartLine, "unitPrice" | "qty">[], serviceBp: number): CartTotals {
  let subtotal = 0;
  for (const l of lines) subtotal += lineTotal(l);
  const serviceCharge = serviceBp > 0 ? mulDivRound(subtotal, serviceBp, 10000) : 0;
  return { subtotal, serviceCharge, total: subtotal + serviceCharge };
}

export function lineKey(variantId: string, modifierIds: readonly string[], note?: string | null): string {
  const mods = [...modifierIds].sort().join(",");
  return `${variantId}|${mods}|${(note ?? "").trim()}`;
}

/** The same variant, modifiers and note make one line; the first line's price stays. */
export function addToCart(lines: readonly CartLine[], line: NewCartLine): CartLine[] {
  const key = lineKey(line.variantId, line.modifierIds, line.note);
  const at = lines.findIndex((l) => l.key === key);
  if (at < 0) return [...lines, { ...line, key }];
  return lines.map((l, i) => (i === at ? { ...l, qty: l.qty + line.qty } : l));
}

/** An item of a body sent to the server: a variant with its modifiers (and note) and a quantity. */
export interface SentItem {
  variant_id: string;
  qty: number;
  modifier_ids: readonly string[];
  note?: string;
}

/** The lines less the items of a body the server booked: a line grown since keeps its extra quantity. */
export function withoutItems(lines: readonly CartLine[], items: readonly SentItem[]): CartLine[] {
  const gone = new Map<string, number>();
  for (const i of items) {
    const key = lineKey(i.variant_id, i.modifier_ids, i.note);
    gone.set(key, (gone.get(key) ?? 0) + i.qty);
  }
  return lines.flatMap((l) => {
    const taken = Math.min(gone.get(l.key) ?? 0, l.qty);
    if (taken > 0) gone.set(l.key, (gone.get(l.key) ?? 0) - taken);
    return l.qty - taken > 0 ? [{ ...l, qty: l.qty - taken }] : [];
  });
}

/** The lines' names with their quantities, as the cashier is told which lines a booked body held. */
export function linesText(lines: readonly CartLine[], items: readonly SentItem[]): string {
  const left = withoutItems(lines, items);
  return lines
    .flatMap((l) => {
      const held = l.qty - (left.find((x) => x.key === l.key)?.qty ?? 0);
      return held > 0 ? [`${l.productName}${l.variantName ? ` ${l.variantName}` : ""} ×${held / 1000}`] : [];
    })
    .join(", ");
}

/** A quantity of 0 or less removes the line. */
export function setLineQty(lines: readonly CartLine[], key: string, qty: number): CartLine[] {
  if (qty <= 0) return lines.filter((l) => l.key !== key);
  return lines.map((l) => (l.key === key ? { ...l, qty } : l));
}

/** Half a unit for fractional lines, one unit for the others. */
export function qtyStep(fractional: boolean): number {
  return fractional ? 500 : 1000;
}

const ROUNDINGS = [100_000, 500_000, 1_000_000, 5_000_000, 10_000_000, 20_000_000];

/** The cash amounts offered as buttons: the total and up to four round amounts above it. */
export function quickTenderAmounts(total: number): number[] {
  const set = new Set<number>([total]);
  for (const r of ROUNDINGS) {
    if (set.size >= 5) break;
    const up = Math.ceil(total / r) * r;
    if (up > total) set.add(up);
  }
  return [...set].sort((a, b) => a - b);
}

/** A quantity in units with a decimal comma, as the cashier types it: 1500 → "1,5". */
export function qtyText(milli: number): string {
  const whole = Math.trunc(milli / 1000);
  const rest = Math.abs(milli % 1000);
  const frac = rest === 0 ? "" : "," + String(rest).padStart(3, "0").replace(/0+$/, "");
  return `${milli < 0 && whole === 0 ? "-" : ""}${whole}${frac}`;
}

/** Basis points as a percentage with a decimal comma: 1000 → "10", 1250 → "12,5". */
export function bpPercent(bp: number): string {
  const whole = Math.trunc(bp / 100);
  const rest = Math.abs(bp % 100);
  return rest === 0 ? String(whole) : `${whole},${String(rest).padStart(2, "0").replace(/0$/, "")}`;
}
