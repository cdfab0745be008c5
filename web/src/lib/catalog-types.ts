/* The shop server's POS catalog as the selling screens read it; any field may be missing. */

export interface CatalogVariant {
  id: string;
  name?: string | null;
  price_amount: number;
  barcode?: string | null;
  sku?: string | null;
  /** Milli-units. */
  available_qty?: number | null;
}

export interface CatalogProduct {
  id: string;
  name: string;
  category_id?: string | null;
  unit: string;
  /** "goods", "prepared" (cooked to order) or "service". */
  kind?: string | null;
  allow_fractional?: boolean;
  track_stock?: boolean;
  modifier_group_ids?: string[] | null;
  variants?: CatalogVariant[] | null;
}

export interface CatalogModifier {
  id: string;
  name: string;
  price_delta_amount?: number | null;
}

export interface ModifierGroup {
  id: string;
  name: string;
  min_select?: number | null;
  max_select?: number | null;
  modifiers?: CatalogModifier[] | null;
}

export interface CatalogCategory {
  id: string;
  name: string;
}

export interface PosCatalog {
  categories?: CatalogCategory[] | null;
  products?: CatalogProduct[] | null;
  modifier_groups?: ModifierGroup[] | null;
}

/** The variants that can be sold: those with a whole amount of tiyin as their price. */
export function pricedVariants(product: CatalogProduct): CatalogVariant[] {
  return (Array.isArray(product.variants) ? product.variants : []).filter(
    (v) => v != null && typeof v.id === "string" && Number.isSafeInteger(v.price_amount),
  );
}
