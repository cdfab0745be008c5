/* Which catalog products a selling screen shows for a search text and a category. */
import type { CatalogProduct, PosCatalog } from "./catalog-types";

/**
 * A filter by "the lower-cased text contains the query" over a large list, typed one key at a time.
 * Each list's lower-cased texts are made once and joined into one text, searched with the engine's
 * own indexOf: the first digit of a scanned code matches a third of 40,000 items, and testing
 * each of their texts one by one held the screen for a frame and more.
 */
export function substringFilter<T extends object>(texts: (item: T) => readonly string[]) {
  // A query cannot run from one text into the next across this; a query holding it is tested text by text.
  const SEP = "\u0000";
  // By list only: each list keeps one joined lower-cased text, and no array or lower-cased copy per
  // item, which for 40,000 items was megabytes kept beside the catalog.
  const joined = new WeakMap<readonly T[], { text: string; starts: Uint32Array }>();
  // The list joined last. A catalog read again after a sale keeps its unchanged items and changes
  // only quotas, so its joined text is the same one, taken over instead of made again. Held weakly:
  // a catalog the page has let go of (the server's, while the till sells offline) is not kept here.
  let last: WeakRef<readonly T[]> | null = null;
  const sameTexts = (a: T, b: T) => {
    if (a === b) return true;
    const x = texts(a);
    const y = texts(b);
    return x.length === y.length && x.every((s, i) => s === y[i]);
  };
  const takenOver = (list: readonly T[]) => {
    const before = last?.deref();
    const j = before && joined.get(before);
    if (!before || !j || before.length !== list.length) return null;
    for (let i = 0; i < list.length; i++) if (!sameTexts(list[i], before[i])) return null;
    return j;
  };
  const keep = (list: readonly T[], j: { text: string; starts: Uint32Array }) => {
    if (last?.deref() !== list) {
      joined.set(list, j);
      last = new WeakRef(list);
    }
    return j;
  };
  interface Gathering {
    lowered: string[];
    starts: Uint32Array;
    at: number;
  }
  const gathering = (list: readonly T[]): Gathering => ({ lowered: [], starts: new Uint32Array(list.length + 1), at: 0 });
  /** Lower-cases the texts of list[from, to) and notes where each item's texts start in the joined text. */
  const gather = (list: readonly T[], from: number, to: number, g: Gathering) => {
    for (let i = from; i < to; i++) {
      g.starts[i] = g.at;
      for (const s of texts(list[i])) {
        const low = s.toLowerCase();
        g.lowered.push(low);
        g.at += low.length + 1;
      }
    }
  };
  const join = (list: readonly T[], g: Gathering) => {
    g.starts[list.length] = g.at;
    return { text: g.lowered.join(SEP) + SEP, starts: g.starts };
  };
  const joinedOf = (list: readonly T[]) => {
    const j = joined.get(list) ?? takenOver(list);
    if (j) return keep(list, j);
    const g = gathering(list);
    gather(list, 0, list.length, g);
    return keep(list, join(list, g));
  };
  const filter = (list: readonly T[], q: string): T[] => {
    if (q === "") return list.slice();
    if (q.includes(SEP)) return list.filter((item) => texts(item).some((s) => s.toLowerCase().includes(q)));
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
  /** Lower-cases the texts of `list` in slices between frames, then joins them, so the first key typed finds them made. */
  const prepare = (list: readonly T[], slice = 4000): (() => void) => {
    let at = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const g = gathering(list);
    const step = () => {
      timer = undefined;
      if (joined.has(list)) return;
      const same = at === 0 ? takenOver(list) : null;
      if (same) {
        keep(list, same);
        return;
      }
      if (at === list.length) {
        keep(list, join(list, g));
        return;
      }
      const end = Math.min(list.length, at + slice);
      gather(list, at, end, g);
      at = end;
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
