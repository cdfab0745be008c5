/** The page's online flag: true at every page load, never stored. */
let online = true;
const listeners = new Set<() => void>();

export const onlineState = {
  get(): boolean {
    return online;
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
};

export function setOnline(value: boolean): void {
  if (value === online) return;
  online = value;
  for (const l of [...listeners]) l();
}

/**
 * The shop answers reads but takes no sale (a sale of the till got no answer while the shop answered the
 * read after it): for selling, it is away. The till then offers the offline cashier, which the cashier
 * takes (`chosen`) for the next customers; the first sale the shop answers again ends both. Never stored.
 */
let sales = { away: false, chosen: false };
const salesListeners = new Set<() => void>();
const toldSales = (next: typeof sales) => {
  if (next.away === sales.away && next.chosen === sales.chosen) return;
  sales = next;
  for (const l of [...salesListeners]) l();
};

export const salesState = {
  get: () => sales,
  subscribe(listener: () => void): () => void {
    salesListeners.add(listener);
    return () => {
      salesListeners.delete(listener);
    };
  },
};

/** A sale of the till got no answer while the shop answered reads (true), or the shop answered a sale (false). */
export function setSalesAway(away: boolean): void {
  toldSales(away ? { away: true, chosen: sales.chosen } : { away: false, chosen: false });
}

/** The cashier takes the offline cashier while the shop takes no sale. */
export function sellOffline(): void {
  if (sales.away) toldSales({ away: true, chosen: true });
}
