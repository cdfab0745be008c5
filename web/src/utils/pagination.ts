/* Which page a pager shows and which page numbers it lists (pages counted from 0). */

export type PageItem = { kind: "page"; page: number } | { kind: "gap"; key: string };

export interface PagerView {
  pages: number;
  /** The page shown: a requested page beyond the end shows the last one. */
  current: number;
  /** Items shown, counted from 1; both 0 when the list is empty. */
  first: number;
  last: number;
  items: PageItem[];
}

export function pagerView(page: number, pageSize: number, total: number): PagerView {
  const size = Math.max(1, Math.floor(pageSize) || 1);
  const count = Math.max(0, Math.floor(total) || 0);
  const pages = Math.max(1, Math.ceil(count / size));
  const current = Math.max(0, Math.min(Math.floor(page) || 0, pages - 1));
  const first = count === 0 ? 0 : current * size + 1;
  const last = Math.min(count, (current + 1) * size);
  const items: PageItem[] = [];
  let gapOpen = false;
  for (let p = 0; p < pages; p++) {
    if (p === 0 || p === pages - 1 || Math.abs(p - current) <= 1) {
      items.push({ kind: "page", page: p });
      gapOpen = false;
    } else if (!gapOpen) {
      items.push({ kind: "gap", key: `gap-${p}` });
      gapOpen = true;
    }
  }
  return { pages, current, first, last, items };
}

/** The row as a cashier reads it: numbers from 1 and "…" for each gap. */
export function pagerLabels(view: PagerView): string[] {
  return view.items.map((i) => (i.kind === "page" ? String(i.page + 1) : "…"));
}
