/* The server's orders as the sales screens read them: money in tiyin, quantities in milli-units. */

export interface OrderRow {
  id: string;
  number?: string | number | null;
  created_at?: string | null;
  fulfillment_type?: string | null;
  table_label?: string | null;
  cashier_name?: string | null;
  total_amount?: number | null;
  refunded_amount?: number | null;
  payment_status?: string | null;
}

export interface OrderItem {
  id: string;
  product_name?: string | null;
  variant_name?: string | null;
  modifiers?: { name?: string | null }[] | null;
  qty?: number | null;
  returned_qty?: number | null;
  unit?: string | null;
  unit_price_amount?: number | null;
  line_total_amount?: number | null;
  refunded_amount?: number | null;
}

export interface OrderEvent {
  field?: string | null;
  to_value?: string | null;
  created_at?: string | null;
  actor_name?: string | null;
  reason?: string | null;
}

export interface Order {
  id: string;
  branch_id?: string | null;
  branch_name?: string | null;
  number?: string | number | null;
  sales_channel?: string | null;
  created_at?: string | null;
  cashier_name?: string | null;
  status?: string | null;
  fulfillment_type?: string | null;
  fulfillment_status?: string | null;
  customer_name?: string | null;
  customer_phone?: string | null;
  delivery_address?: string | null;
  scheduled_for?: string | null;
  note?: string | null;
  cancel_reason?: string | null;
  delivery?: { job_id?: string | null; status?: string | null; courier_name?: string | null; failure_reason?: string | null } | null;
  events?: OrderEvent[] | null;
  items?: OrderItem[] | null;
  subtotal_amount?: number | null;
  discount_amount?: number | null;
  service_charge_amount?: number | null;
  total_amount?: number | null;
  refunded_amount?: number | null;
  payments?: { id?: string; method?: string | null; amount?: number | null; tendered_amount?: number | null; change_amount?: number | null }[] | null;
  returns?: { id?: string; number?: string | number | null; refund_method?: string | null; refund_amount?: number | null; created_at?: string | null; reason?: string | null }[] | null;
  receipts?: { id: string; kind?: string | null; printed_count?: number | null }[] | null;
  fiscal_receipts?: { id?: string; operation?: string | null; terminal_id?: string | null; receipt_seq?: number | string | null; fiscal_sign?: string | null; qr_url?: string | null }[] | null;
}
