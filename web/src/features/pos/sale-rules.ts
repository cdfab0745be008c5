/* The sale's body in the server's key order, and the idempotency key kept for it. */
import type { CartLine } from "@/lib/cart";
import type { Payment } from "@/lib/payment";

export interface SaleBody {
  shift_id: string;
  fulfillment_type: "dine_in" | "immediate_handover";
  table_label?: string;
  customer_id?: string;
  items: { variant_id: string; qty: number; modifier_ids: string[] }[];
  payments: Payment[];
}

export function saleBody(args: {
  shiftId: string;
  dineIn: boolean;
  tableLabel: string;
  customerId: string | null;
  cart: readonly CartLine[];
  payments: Payment[];
}): SaleBody {
  const table = args.tableLabel.trim();
  return {
    shift_id: args.shiftId,
    fulfillment_type: args.dineIn ? "dine_in" : "immediate_handover",
    ...(args.dineIn && table !== "" ? { table_label: table } : {}),
    ...(args.customerId !== null ? { customer_id: args.customerId } : {}),
    items: args.cart.map((l) => ({ variant_id: l.variantId, qty: l.qty, modifier_ids: [...l.modifierIds] })),
    payments: args.payments,
  };
}

export interface SaleAttempt {
  text: string;
  key: string;
}

/** The kept key while the same body text is sent again; a new key for any other text. */
export function attemptFor(kept: SaleAttempt | null, text: string, newKey: () => string): SaleAttempt {
  return kept !== null && kept.text === text ? kept : { text, key: newKey() };
}

/** A transport failure (status 0) keeps the attempt for the next try; an answered error forgets it. */
export function keepAfterError(status: number): boolean {
  return status === 0;
}
