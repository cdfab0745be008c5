/* A catalog product as the server sends it: money in tiyin. */

export interface Variant {
  id: string;
  name?: string | null;
  sku?: string | null;
  barcode?: string | null;
  price_amount?: number | null;
  cost_amount?: number | null;
  is_active?: boolean | null;
  spic_code?: string | null;
  package_code?: string | null;
}

export interface Product {
  id: string;
  name?: string | null;
  description?: string | null;
  category_id?: string | null;
  category_name?: string | null;
  kind?: string | null;
  unit?: string | null;
  allow_fractional?: boolean | null;
  track_stock?: boolean | null;
  is_active?: boolean | null;
  vat_bp?: number | null;
  modifier_group_ids?: string[] | null;
  variants?: Variant[] | null;
}

export interface Category {
  id: string;
  name: string;
}

export interface ModifierGroup {
  id: string;
  name: string;
  modifiers?: { name?: string | null; is_active?: boolean | null }[] | null;
}
