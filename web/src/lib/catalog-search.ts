/* Which catalog products a selling screen shows for a search text and a category. */
import type { CatalogProduct, PosCatalog } from "./catalog-types";

/** A search text shows matching names across categories; otherwise the chosen category, or all. */
export function visibleProducts(catalog: PosCatalog | undefined, search: string, categoryId: string | null): CatalogProduct[] {
  const products = catalog?.products ?? [];
  const q = search.trim().toLowerCase();
  if (q !== "") return products.filter((p) => String(p.name ?? "").toLowerCase().includes(q));
  if (categoryId === null) return products;
  return products.filter((p) => p.category_id === categoryId);
}
