/* The sales screens' rules, kept apart from the components so they can be tried in tables. */
import { parseQty, qtyProblem } from "@/utils/qty";
import type { Order, OrderItem } from "./types";

/** The receipt number to filter by: only a text of digits whose value is not 0. */
export function numberFilter(text: string): number | undefined {
  const s = text.trim();
  if (!/^\d+$/.test(s)) return undefined;
  const n = Number(s);
  return n !== 0 && Number.isSafeInteger(n) ? n : undefined;
}

const whole = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const list = <T,>(v: T[] | null | undefined): T[] => (Array.isArray(v) ? v : []);

/** What is left to return of a line. */
export function returnableQty(item: OrderItem): number {
  return Math.max(0, whole(item.qty) - whole(item.returned_qty));
}

/** The return button: the permission, a completed order and a line not yet fully returned. */
export function canReturn(permissions: readonly string[], order: Order): boolean {
  return (
    permissions.includes("returns.create") &&
    order.status === "completed" &&
    list(order.items).some((i) => whole(i.returned_qty) < whole(i.qty))
  );
}

/** The distinct payment methods of the order, in the order they were paid. */
export function refundMethods(order: Order): string[] {
  const out: string[] = [];
  for (const p of list(order.payments)) if (p?.method && !out.includes(p.method)) out.push(p.method);
  return out;
}

export const firstRefundMethod = (order: Order): string => list(order.payments)[0]?.method || "cash";

export interface ReturnBody {
  refund_method: string;
  reason: string;
  items: { order_item_id: string; qty: number; disposition: "restock" | "write_off" }[];
}

export interface ReturnForm {
  /** Typed quantities by line id. */
  qty: Record<string, string>;
  method: string;
  restock: boolean;
  reason: string;
}

/** Why a row's quantity is refused: more than is left to return, or no quantity at all. */
export type ReturnQtyProblem = "tooMuch" | "invalid";

export interface ReturnCheck {
  /** Line ids whose text does not parse or asks for more than can be returned. */
  invalid: string[];
  /** The reason of each invalid line, by its id, for the message beside its field. */
  problems: Record<string, ReturnQtyProblem>;
  body: ReturnBody;
  ready: boolean;
  /** Only the reason keeps the return back: the quantities are good. */
  reasonMissing: boolean;
}

/** Which rows take part, which are invalid, and the body the confirm button sends. */
export function checkReturn(order: Order, form: ReturnForm): ReturnCheck {
  const invalid: string[] = [];
  const problems: Record<string, ReturnQtyProblem> = {};
  const items: ReturnBody["items"] = [];
  for (const item of list(order.items)) {
    const text = (form.qty[item.id] ?? "").trim();
    if (text === "") continue;
    const q = parseQty(text, true);
    // Seven digits and more are a quantity too, and more than any line holds.
    const tooMuch = q === null ? qtyProblem(text, true) === "tooLarge" : q > returnableQty(item);
    if (q === null || tooMuch) {
      invalid.push(item.id);
      problems[item.id] = tooMuch ? "tooMuch" : "invalid";
      continue;
    }
    items.push({ order_item_id: item.id, qty: q, disposition: form.restock ? "restock" : "write_off" });
  }
  const reason = form.reason.trim();
  const quantitiesGood = items.length > 0 && invalid.length === 0;
  return {
    invalid,
    problems,
    body: { refund_method: form.method, reason, items },
    ready: quantitiesGood && reason !== "",
    reasonMissing: quantitiesGood && reason === "",
  };
}

/** A fiscal link opens only an http(s) address; anything else is shown as text. */
export function safeLink(url: string | null | undefined): string | null {
  if (typeof url !== "string") return null;
  try {
    const u = new URL(url);
    return u.protocol === "http:" || u.protocol === "https:" ? u.href : null;
  } catch {
    return null;
  }
}

/** The history without the payment status going to "unpaid", which every new remote order starts with. */
export function historyEvents(order: Order) {
  return list(order.events).filter((e) => e && !(e.field === "payment_status" && e.to_value === "unpaid"));
}
