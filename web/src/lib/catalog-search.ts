/* Which catalog products a selling screen shows for a search text and a category. */
import type { CatalogProduct, PosCatalog } from "./catalog-types";

/**
 * A filter by "the lower-cased text contains the query" over a large list, typed one key at a time.
 * Each list's lower-cased texts are made once and joined into one text, searched with the engine's
 * own indexOf: the first digit of a scanned code matches a third of 40,000 items, and testing
 * each of their texts one by one held the screen for a frame and more.
 */
export function substringFilter<T extends object>(texts: (item: T) => readonly string[]) {
  // By item as well as by list: a list read again keeps its unchanged items, and their texts with them.
  const ofItem = new WeakMap<T, string[]>();
  const itemKeys = (item: T) => {
    let k = ofItem.get(item);
    if (!k) ofItem.set(item, (k = texts(item).map((s) => s.toLowerCase())));
    return k;
  };
  // A query cannot run from one text into the next across this; a query holding it is tested text by text.
  const SEP = "\u0000";
  const joined = new WeakMap<readonly T[], { text: string; starts: Uint32Array }>();
  const joinedOf = (list: readonly T[]) => {
    let j = joined.get(list);
    if (!j) {
      const parts: string[] = [];
      const starts = new Uint32Array(list.length + 1);
      let at = 0;
      for (let i = 0; i < list.length; i++) {
        starts[i] = at;
        for (const k of itemKeys(list[i])) {
          parts.push(k);
          at += k.length + 1;
        }
      }
      starts[list.length] = at;
      joined.set(list, (j = { text: parts.join(SEP) + SEP, starts }));
    }
    return j;
  };
  const filter = (list: readonly T[], q: string): T[] => {
    if (q === "") return list.slice();
    if (q.includes(SEP)) return list.filter((item) => itemKeys(item).some((s) => s.includes(q)));
    const { text, starts } = joinedOf(list);
    const hits: T[] = [];
    let from = 0;
    for (;;) {
      const p = text.indexOf(q, from);
      if (p < 0) return hits;
      // The item whose texts hold position p: the last start at or before it.
      let lo = 0;
      let hi = list.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >>> 1;
        if (starts[mid] <= p) lo = mid;
        else hi = mid - 1;
      }
      hits.push(list[lo]);
      from = starts[lo + 1];
    }
  };
  /** Makes the texts of `list` in slices between frames, then their joined text, so the first key typed finds them made. */
  const prepare = (list: readonly T[], slice = 4000): (() => void) => {
    let at = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const step = () => {
      if (at === list.length) {
        joinedOf(list);
        timer = undefined;
        return;
      }
      const end = Math.min(list.length, at + slice);
      for (; at < end; at++) itemKeys(list[at]);
      timer = setTimeout(step, 0);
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
