/* What the order views share: the order records, the action buttons an order offers, names and history texts. */
import type { Dict } from "@/lib/i18n/uz";
import type { BadgeVariant } from "@/components/ui/badge";

export interface OrderJob {
  id: string;
  status: string;
  courier_name?: string | null;
}

/** An order of the queue (only the fields the views read). */
export interface QueueOrder {
  id: string;
  number: number | string;
  status: string;
  fulfillment_type: "pickup" | "delivery" | string;
  fulfillment_status?: string | null;
  branch_id?: string;
  customer_name?: string | null;
  customer_phone?: string | null;
  delivery_address?: string | null;
  note?: string | null;
  scheduled_for?: string | null;
  created_at?: string | null;
  item_count?: number;
  total_amount?: number;
  job?: OrderJob | null;
}

export type OrderButton =
  | { kind: "order"; action: "confirm" | "start_preparing" | "mark_ready" }
  | { kind: "courier"; reassign: boolean }
  | { kind: "redispatch" }
  | { kind: "cancel" };

const ACTIVE = ["placed", "confirmed", "ready"];
const COURIER_CHANGEABLE = ["pending", "assigned", "accepted"];

/** The buttons an order offers to a user, left to right; the server still decides every transition. */
export function orderButtons(order: QueueOrder, can: (permission: string) => boolean): OrderButton[] {
  const out: OrderButton[] = [];
  const job = order.job ?? null;
  if (can("orders.manage")) {
    if (order.status === "placed") out.push({ kind: "order", action: "confirm" });
    if (order.status === "confirmed" && order.fulfillment_status !== "preparing") {
      out.push({ kind: "order", action: "start_preparing" });
    }
    if (order.status === "confirmed") out.push({ kind: "order", action: "mark_ready" });
  }
  if (can("delivery.dispatch") && job) {
    if (
      order.fulfillment_type === "delivery" &&
      (order.status === "confirmed" || order.status === "ready") &&
      COURIER_CHANGEABLE.includes(job.status)
    ) {
      out.push({ kind: "courier", reassign: job.status !== "pending" });
    }
    if (job.status === "failed") out.push({ kind: "redispatch" });
  }
  // Once the courier has the goods, only the delivery itself can end the order.
  if (can("orders.manage") && ACTIVE.includes(order.status) && job?.status !== "picked_up") out.push({ kind: "cancel" });
  return out;
}

type OrderTexts = Dict["orders"];

function named(table: Record<string, string>, value: string): string {
  return Object.prototype.hasOwnProperty.call(table, value) ? table[value] : value;
}

export const statusName = (t: OrderTexts, status: string) => named(t.status, status);
export const jobStatusName = (t: OrderTexts, status: string) => named(t.job, status);
export const channelName = (t: OrderTexts, channel: string) => named(t.channel, channel);

export function statusVariant(status: string): BadgeVariant {
  if (status === "completed") return "secondary";
  if (status === "cancelled" || status === "expired") return "destructive";
  return "default";
}

/** One line of an order's history: a status, a payment state or a fulfilment step. */
export function historyText(t: OrderTexts, event: { field: string; to_value: string }): string {
  const value = String(event.to_value ?? "");
  if (event.field === "status") return t.statusEvent(statusName(t, value));
  if (event.field === "payment_status") return named(t.paymentEvent, value);
  return named(t.fulfillmentEvent, value);
}

/** The keys marked stale after any order or job action. */
export const ORDER_VIEW_ROOTS = ["queue", "jobs", "orders", "pickup-ready"] as const;

export function isOrderView(queryKey: readonly unknown[], orderId?: string | null): boolean {
  const root = queryKey[0];
  if (typeof root === "string" && (ORDER_VIEW_ROOTS as readonly string[]).includes(root)) return true;
  return orderId != null && root === "order" && queryKey[1] === orderId && queryKey.length === 2;
}
