/* Stock rows and movements as the server sends them: quantities in milli-units. */

export interface StockRow {
  variant_id: string;
  product_name?: string | null;
  variant_name?: string | null;
  sku?: string | null;
  barcode?: string | null;
  unit?: string | null;
  allow_fractional?: boolean | null;
  on_hand_qty?: number | null;
  available_qty?: number | null;
  low_stock_qty?: number | null;
  is_low?: boolean | null;
}

export interface Movement {
  id: string;
  created_at?: string | null;
  product_name?: string | null;
  variant_name?: string | null;
  type?: string | null;
  qty?: number | null;
  reason?: string | null;
  actor_name?: string | null;
}
