/*
 * What the till keeps between its offline and online cashiers, which replace each other whenever
 * the server is lost or found: the offline receipt on the screen, and the unanswered online sale
 * that the cashier said a purchase at the offline cashier is. Neither may go with the screen that
 * made it.
 */
import type { Receipt } from "@/lib/receipt";
import type { SaleBody } from "./sale-rules";

/** A confirmed sale the shop refused for good: its goods may have been handed over. */
export interface RefusedSale {
  key: string;
  lines: string;
  total: number;
  body: SaleBody;
  message: string;
}

export interface OfflineShown {
  record: Receipt;
  seq: number;
  note: "stored" | "left" | null;
}

interface Kept {
  /** The local receipt shown until the cashier goes on, by whichever cashier is on the screen then. */
  offline: OfflineShown | null;
  /** The key of the unanswered sale the offline cashier has asked about: it asks once. */
  asked: string | null;
  /** The key of the unanswered sale that the cashier said the purchase is: completed once the server answers. */
  awaited: string | null;
  /** A kept sale the till completed by itself: its receipt to show. */
  done: Receipt | null;
  /** Refused for good: told until the cashier acts on each. */
  refused: RefusedSale[];
}

let kept: Kept = { offline: null, asked: null, awaited: null, done: null, refused: [] };
const listeners = new Set<() => void>();
// Offline receipts printed in this page's life: the automatic print is one paper, a press a copy.
const printed = new Set<string>();

function set(change: Partial<Kept>): void {
  kept = { ...kept, ...change };
  for (const l of listeners) l();
}

export const keptSales = {
  get: (): Kept => kept,
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  set,
  printed: (id: string) => printed.has(id),
  /** Offline receipts are not counted on the server: the till remembers the ones it printed, once it prints. */
  printing(record: Receipt): Receipt {
    printed.add(record.id);
    set({});
    return record;
  },
};
