/* Kitchen tickets and the queue board as these screens read them; any field may be missing. */

export type TicketStatus = "new" | "preparing" | "ready";

export interface Ticket {
  order_id: string;
  batch_no?: number | null;
  status: TicketStatus;
  sent_at?: string | null;
  table_label?: string | null;
  queue_number?: number | string | null;
  order_number?: number | string | null;
  fulfillment_type?: string | null;
  customer_name?: string | null;
  order_note?: string | null;
  items?: {
    id: string;
    qty: number;
    unit?: string | null;
    name?: string | null;
    modifiers?: string[] | null;
    note?: string | null;
    kitchen_status?: string | null;
  }[] | null;
}

export interface Board {
  preparing?: (number | string)[] | null;
  ready?: (number | string)[] | null;
}
