/*
 * What the till keeps between its offline and online cashiers, which replace each other whenever
 * the server is lost or found: the offline receipt on the screen, and the unanswered online sale
 * that the cashier said a purchase at the offline cashier is. Neither may go with the screen that
 * made it.
 */
import { useSyncExternalStore } from "react";
import { thisStart, useMyOwedReceipts } from "@/lib/owed";
import type { Receipt } from "@/lib/receipt";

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
}

let kept: Kept = { offline: null, asked: null, awaited: null };
const listeners = new Set<() => void>();
// Offline receipts printed in this page's life: the automatic print is one paper, a press a copy.
const printed = new Set<string>();
// Owed booked receipts shown now by screens of this page (its own sale's, or one opened from its notice),
// each with the number of screens that hold it, and the ones the cashier has closed (forgotten in the
// page state meanwhile): the others are told wherever the cashier is.
const taken = new Map<string, number>();
const closed = new Set<string>();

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
  /** A screen shows this booked receipt itself (or is about to); each take is released once. */
  take(id: string): void {
    taken.set(id, (taken.get(id) ?? 0) + 1);
    set({});
  },
  /** The screen that held it is gone (the route left, the cashier turned): told again unless it was closed. */
  release(id: string): void {
    const n = (taken.get(id) ?? 0) - 1;
    if (n > 0) taken.set(id, n);
    else taken.delete(id);
    set({});
  },
  /** The cashier has seen it and gone on. */
  close(id: string): void {
    closed.add(id);
    set({});
  },
  showable: (id: string) => !taken.has(id) && !closed.has(id),
  /** Offline receipts are not counted on the server: the till remembers the ones it printed, once it prints. */
  printing(record: Receipt): Receipt {
    printed.add(record.id);
    set({});
    return record;
  },
};

/**
 * The booked receipts owed to the cashier at the till that no screen of this page shows, with whether they
 * were paid before the till restarted (one an earlier version wrote was: a new version comes with a start).
 * Another cashier's are told as waiting for them, never shown or printed here.
 */
export function useUntakenReceipts(): { receipt: Receipt; before: boolean; printed: boolean }[] {
  const owed = useMyOwedReceipts();
  useSyncExternalStore(keptSales.subscribe, keptSales.get);
  return owed.flatMap((o) =>
    o.kind === "booked" && keptSales.showable(o.receipt.id) ? [{ receipt: o.receipt, before: o.start !== thisStart, printed: o.printed === true }] : [],
  );
}
