/* Which catalog products a selling screen shows for a search text and a category. */
import type { CatalogProduct, PosCatalog } from "./catalog-types";

/**
 * A filter by "the lower-cased text contains the query" over a large list, typed one key at a time:
 * each list's lower-cased texts are made once, and a query that extends the previous one only
 * narrows the previous answer, so a scanned code typed into the search field costs little per digit.
 */
export function substringFilter<T extends object>(texts: (item: T) => readonly string[]) {
  // By item as well as by list: a list read again keeps its unchanged items, and their texts with them.
  const ofItem = new WeakMap<T, string[]>();
  const itemKeys = (item: T) => {
    let k = ofItem.get(item);
    if (!k) ofItem.set(item, (k = texts(item).map((s) => s.toLowerCase())));
    return k;
  };
  const lowered = new WeakMap<readonly T[], string[][]>();
  let last: { list: readonly T[]; q: string; hits: number[] } | null = null;
  const filter = (list: readonly T[], q: string): T[] => {
    let keys = lowered.get(list);
    if (!keys) lowered.set(list, (keys = list.map(itemKeys)));
    const from = last?.list === list && q.startsWith(last.q) ? last.hits : keys.map((_, i) => i);
    const hits = from.filter((i) => keys[i].some((s) => s.includes(q)));
    last = { list, q, hits };
    return hits.map((i) => list[i]);
  };
  /** Makes the texts of `list` in slices between frames, so the first key typed finds them made. */
  const prepare = (list: readonly T[], slice = 4000): (() => void) => {
    let at = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const step = () => {
      const end = Math.min(list.length, at + slice);
      for (; at < end; at++) itemKeys(list[at]);
      timer = at < list.length ? setTimeout(step, 0) : undefined;
    };
    timer = setTimeout(step, 0);
    return () => clearTimeout(timer);
  };
  return Object.assign(filter, { prepare });
}

const byName = substringFilter<CatalogProduct>((p) => [String(p.name ?? "")]);

/** Makes the search texts of the products between frames; the returned function stops it. */
export function prepareProductSearch(products: readonly CatalogProduct[]): () => void {
  return byName.prepare(products);
}

/** A search text shows matching names across categories; otherwise the chosen category, or all. */
export function visibleProducts(catalog: PosCatalog | undefined, search: string, categoryId: string | null): readonly CatalogProduct[] {
  const products = catalog?.products ?? [];
  const q = search.trim().toLowerCase();
  if (q !== "") return byName(products, q);
  if (categoryId === null) return products;
  return products.filter((p) => p.category_id === categoryId);
}
