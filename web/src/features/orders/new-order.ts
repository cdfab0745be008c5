/* The phone order: which types the branch offers, when it may be sent, its body and totals. */
import { cartTotals, type CartLine } from "@/lib/cart";
import type { Branch } from "@/lib/session-types";
import { parseMoney, somPlain } from "@/utils/money";
import { zonedLocalToUtc } from "@/utils/dates";

export type OrderType = "pickup" | "delivery";

export function typesOffered(branch: Branch | undefined): OrderType[] {
  const out: OrderType[] = [];
  if (branch?.pickup_enabled === true) out.push("pickup");
  if (branch?.delivery_enabled === true) out.push("delivery");
  return out;
}

/** Delivery when it is the branch's only type, else pickup. */
export function startType(branch: Branch | undefined): OrderType {
  const offered = typesOffered(branch);
  return offered.length === 1 && offered[0] === "delivery" ? "delivery" : "pickup";
}

/** The fee field's first text: the branch's default fee in so'm, 0 without a branch. */
export function startFeeText(branch: Branch | undefined): string {
  const fee = branch?.default_delivery_fee_amount;
  return typeof fee === "number" ? somPlain(fee) : "0";
}

export interface NewOrderForm {
  branchId: string;
  type: OrderType;
  phone: string;
  name: string;
  address: string;
  feeText: string;
  /** "" or the shop's local YYYY-MM-DDTHH:MM. */
  when: string;
  note: string;
  cart: readonly CartLine[];
}

export interface NewOrderBody {
  branch_id: string;
  fulfillment_type: OrderType;
  customer_phone: string;
  customer_name: string;
  delivery_address?: string;
  delivery_fee_amount?: number;
  scheduled_for?: string;
  note: string;
  items: { variant_id: string; qty: number; modifier_ids: string[] }[];
}

const digits = (text: string) => text.replace(/\D/g, "").length;

export function canSubmit(form: NewOrderForm, offered: readonly OrderType[], sending: boolean): boolean {
  if (sending || offered.length === 0 || !offered.includes(form.type)) return false;
  if (form.cart.length === 0 || digits(form.phone) < 7 || parseMoney(form.feeText) === null) return false;
  return form.type === "pickup" || form.address.trim().length >= 5;
}

/** The body in the server's key order; the chosen time of the shop's zone goes as UTC. */
export function newOrderBody(form: NewOrderForm, zone: string): NewOrderBody {
  const delivery = form.type === "delivery";
  return {
    branch_id: form.branchId,
    fulfillment_type: form.type,
    customer_phone: form.phone.trim(),
    customer_name: form.name.trim(),
    ...(delivery ? { delivery_address: form.address.trim(), delivery_fee_amount: parseMoney(form.feeText) ?? 0 } : {}),
    ...(form.when !== "" ? { scheduled_for: zonedLocalToUtc(form.when, zone) } : {}),
    note: form.note.trim(),
    items: form.cart.map((l) => ({ variant_id: l.variantId, qty: l.qty, modifier_ids: [...l.modifierIds] })),
  };
}

export function orderTotals(cart: readonly CartLine[], type: OrderType, feeText: string) {
  const subtotal = cartTotals(cart, 0).subtotal;
  const fee = type === "delivery" ? (parseMoney(feeText) ?? 0) : 0;
  return { subtotal, fee, total: subtotal + fee };
}
