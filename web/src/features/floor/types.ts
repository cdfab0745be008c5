/* The shop server's floor and tab records as these screens read them; any field may be missing. */

export interface FloorTab {
  order_id: string;
  guests?: number | null;
  total_amount?: number | null;
  opened_at?: string | null;
  opened_by_name?: string | null;
  draft_items?: number | null;
  cooking_items?: number | null;
  ready_items?: number | null;
}

export interface FloorEntry {
  table: { id: string; name: string; seats?: number | null };
  tab?: FloorTab | null;
}

export type KitchenStatus = "none" | "draft" | "new" | "preparing" | "ready" | "served" | "voided";

export interface TabItem {
  id: string;
  product_name?: string | null;
  variant_name?: string | null;
  modifiers?: { name: string }[] | null;
  note?: string | null;
  qty: number;
  unit?: string | null;
  unit_price_amount?: number | null;
  gross_amount?: number | null;
  kitchen_status?: KitchenStatus | null;
  batch_no?: number | null;
}

export interface TabOrder {
  id: string;
  branch_id?: string | null;
  number?: number | string | null;
  status?: string | null;
  table_label?: string | null;
  guests?: number | null;
  created_at?: string | null;
  items?: TabItem[] | null;
  subtotal_amount?: number | null;
  service_charge_amount?: number | null;
  total_amount?: number | null;
  receipts?: { id: string }[] | null;
}

/** The dialog the tab screen has open over its bill, if any. */
export type TabDialog = { kind: "void"; item: TabItem } | { kind: "move" } | { kind: "cancel" } | { kind: "pay" } | null;
