/* Which catalog products a selling screen shows for a search text and a category. */
import type { CatalogProduct, PosCatalog } from "./catalog-types";

/**
 * A filter by "the lower-cased text contains the query" over a large list, typed one key at a time:
 * each list's lower-cased texts are made once, and a query that extends the previous one only
 * narrows the previous answer, so a scanned code typed into the search field costs little per digit.
 */
export function substringFilter<T>(texts: (item: T) => readonly string[]) {
  const lowered = new WeakMap<readonly T[], string[][]>();
  let last: { list: readonly T[]; q: string; hits: number[] } | null = null;
  return (list: readonly T[], q: string): T[] => {
    let keys = lowered.get(list);
    if (!keys) lowered.set(list, (keys = list.map((item) => texts(item).map((s) => s.toLowerCase()))));
    const from = last?.list === list && q.startsWith(last.q) ? last.hits : keys.map((_, i) => i);
    const hits = from.filter((i) => keys[i].some((s) => s.includes(q)));
    last = { list, q, hits };
    return hits.map((i) => list[i]);
  };
}

const byName = substringFilter<CatalogProduct>((p) => [String(p.name ?? "")]);

/** A search text shows matching names across categories; otherwise the chosen category, or all. */
export function visibleProducts(catalog: PosCatalog | undefined, search: string, categoryId: string | null): readonly CatalogProduct[] {
  const products = catalog?.products ?? [];
  const q = search.trim().toLowerCase();
  if (q !== "") return byName(products, q);
  if (categoryId === null) return products;
  return products.filter((p) => p.category_id === categoryId);
}
