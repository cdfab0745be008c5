/*
 * Whether a cart is asked about before it is paid: it shares a line with a purchase the cashier has not seen
 * through (kept with its answer unknown, or booked with nobody watching), so it may be that purchase rung up
 * again. Each such purchase is asked about in turn, by name; a refused purchase never is, and lines rung up
 * again from a refusal are that purchase's: no answer takes them out.
 */
import { linesText, withoutItems, type CartLine, type SentItem } from "@/lib/cart";
import type { Dict } from "@/lib/i18n";
import { formatMoney } from "@/utils/money";
import { sameGoods, type SaleBody } from "./sale-rules";

/** A purchase the till holds for the cashier, whatever came of it. */
export interface TillPurchase {
  /** The kept attempt's key, the booking's receipt id, the offline sale's id or the refusal's key. */
  id: string;
  /** kept: confirmed and not answered (it may be booked); booked: booked while the cashier did not see it; refused: never booked. */
  state: "kept" | "booked" | "refused";
  items: readonly SentItem[];
  /** Its lines as the till named them ("" when not known). */
  lines: string;
  total: number;
  /** Its receipt's number ("" when it has none). */
  number: string;
  /** Paid before a start of the till. */
  before: boolean;
  /** The shift it was paid in, when known. */
  shift?: string;
}

export interface Question {
  purchase: TillPurchase;
  /** The cart's lines it shares with that purchase, as the cashier reads them. */
  what: string;
  /** Those lines as items: what "that was it" takes out. */
  shared: SentItem[];
}

export interface Asking {
  /** The cashier's open shift (undefined: not known, every shift's purchases are asked about). */
  shift?: string;
  /** Items rung up again from a refusal while this cart stood. */
  rung: readonly SentItem[];
  /** Purchases answered for this cart. */
  answered: ReadonlySet<string>;
}

const itemsOf = (cart: readonly CartLine[]) => cart.map((l) => ({ variant_id: l.variantId, qty: l.qty, modifier_ids: [...l.modifierIds] }));

/** The next purchase to ask about before `cart` is paid, or null when the payment may open. */
export function nextQuestion(cart: readonly CartLine[], purchases: readonly TillPurchase[], asking: Asking): Question | null {
  const askable = withoutItems(cart, asking.rung);
  const order = [...purchases.filter((p) => p.state === "kept"), ...purchases.filter((p) => p.state === "booked")];
  for (const p of order) {
    if (asking.answered.has(p.id) || (p.shift !== undefined && asking.shift !== undefined && p.shift !== asking.shift)) continue;
    // The very same goods of a kept purchase are asked about at the confirm, as that purchase sent again under its key.
    if (p.state === "kept" && sameGoods({ items: p.items as SaleBody["items"] }, { items: itemsOf(cart) })) continue;
    const left = withoutItems(askable, p.items);
    const shared = askable.flatMap((l) => {
      const held = l.qty - (left.find((x) => x.key === l.key)?.qty ?? 0);
      return held > 0 ? [{ variant_id: l.variantId, qty: held, modifier_ids: [...l.modifierIds], ...(l.note ? { note: l.note } : {}) }] : [];
    });
    if (shared.length > 0) return { purchase: p, what: linesText(askable, p.items), shared };
  }
  return null;
}

/** The cart after the answer: "that was it" takes out the shared lines, "a new one" keeps them. */
export const afterAnswer = (cart: readonly CartLine[], q: Question, takeOut: boolean): CartLine[] => (takeOut ? withoutItems(cart, q.shared) : [...cart]);

/** The question in the cashier's words, naming the purchase. */
export function questionText(t: Dict, q: Question): string {
  const p = q.purchase;
  const total = formatMoney(p.total);
  if (p.state === "kept") return t.keptOwner.heldAsk(q.what, p.lines, total);
  if (p.before) return p.number ? t.kept.paidBeforeAsk(q.what, p.number, total) : t.kept.paidBeforeAskLines(q.what, p.lines || q.what, total);
  return t.keptOwner.heldDone(q.what, p.lines || q.what, total);
}
