/* Reading the core's offline catalog page by page, and keeping what did not change. */
import { desktop } from "./bridge";
import type { OfflineCatalogItem } from "./types";

/** The first page fills the first screen; the later ones are as large as a frame can take in. */
export const FIRST_PAGE = 500;
export const PAGE = 4000;

// Lists shown while their first read still goes on: a code they lack may be in a page to come.
const growing = new WeakSet<readonly OfflineCatalogItem[]>();

/** Whether the list is the start of a catalog whose first read is not over. */
export function isGrowingCatalog(items: readonly OfflineCatalogItem[]): boolean {
  return growing.has(items);
}

function sameItem(a: OfflineCatalogItem, b: OfflineCatalogItem): boolean {
  return (
    a.variant_id === b.variant_id &&
    a.product_id === b.product_id &&
    a.product_name === b.product_name &&
    a.variant_name === b.variant_name &&
    a.sku === b.sku &&
    a.barcode === b.barcode &&
    a.unit === b.unit &&
    a.price_amount === b.price_amount &&
    a.allow_fractional === b.allow_fractional &&
    a.track_stock === b.track_stock &&
    a.quota_left === b.quota_left
  );
}

/**
 * The page with each item that equals the one at its place in the earlier list replaced by that
 * earlier object: an unchanged tile is not drawn again, and what was made for it stays valid.
 */
export function keepUnchanged(
  page: readonly OfflineCatalogItem[],
  earlier: readonly OfflineCatalogItem[] | undefined,
  at: number,
): OfflineCatalogItem[] {
  return page.map((item, i) => {
    const old = earlier?.[at + i];
    return old !== undefined && sameItem(old, item) ? old : item;
  });
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Reads every page after the one before. `show` gets the first page while nothing was shown
 * before (the first read); a read again answers only the whole list. A page that is not full ends
 * the list, and so does one larger than asked (the core answered the whole catalog). A snapshot
 * replaced between two pages (the cursor is unknown_variant) starts the read again, once.
 */
export async function readOfflineCatalog(
  earlier: readonly OfflineCatalogItem[] | undefined,
  signal: AbortSignal | undefined,
  show: (items: OfflineCatalogItem[]) => void,
): Promise<OfflineCatalogItem[]> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await readPages(earlier, signal, show);
    } catch (e) {
      if (attempt > 0 || (e as { code?: string } | null)?.code !== "unknown_variant") throw e;
    }
  }
}

async function readPages(
  earlier: readonly OfflineCatalogItem[] | undefined,
  signal: AbortSignal | undefined,
  show: (items: OfflineCatalogItem[]) => void,
): Promise<OfflineCatalogItem[]> {
  let items: OfflineCatalogItem[] = [];
  let shown: OfflineCatalogItem[] | null = null;
  let limit = earlier === undefined ? FIRST_PAGE : PAGE;
  let asked = desktop.offlineCatalog({ after: null, limit });
  for (;;) {
    const page = await asked;
    if (signal?.aborted) return items;
    const more = page.length === limit;
    // The next page is asked for before this one is taken in: the core reads it meanwhile, off the
    // page's main thread. Its failure is taken when it is awaited, after this page is shown.
    if (more) {
      limit = PAGE;
      asked = desktop.offlineCatalog({ after: page[page.length - 1].variant_id, limit });
      asked.catch(() => undefined);
    }
    // The list shown is the screen's and is never changed in place; past it one list grows.
    if (items === shown) items = items.slice();
    if (earlier === undefined) for (const item of page) items.push(item);
    else for (const item of keepUnchanged(page, earlier, items.length)) items.push(item);
    if (!more) return items;
    // Only the first page is shown before the whole list: a list shown anew with every page drew
    // the tiles and filtered the search again each time, and the cashier's keys waited behind it.
    // A code not among the first items is looked up in the core meanwhile.
    if (earlier === undefined && shown === null) {
      shown = items;
      growing.add(shown);
      show(shown);
    }
    // The page just taken in and the next one's text are separate tasks, so a frame fits between.
    await nextTask();
  }
}
