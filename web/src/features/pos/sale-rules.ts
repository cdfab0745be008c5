/* The sale's body in the server's key order (its Idempotency-Key comes from lib/api/idempotency). */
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

/** The same goods: the same lines in the same order (payments aside). */
export function sameGoods(a: Pick<SaleBody, "items"> | undefined, b: Pick<SaleBody, "items">): boolean {
  return JSON.stringify(a?.items ?? null) === JSON.stringify(b.items);
}
