/* Every print of a receipt is counted on the server first; the page keeps, per receipt, what the counts said and which one runs. */
import { useSyncExternalStore } from "react";
import { apiClient, newUuid, unwrapApi } from "./api/client";
import { owedPrintAsked, owedPrintCounted, owedReceipts } from "./owed";
import type { Receipt } from "./receipt";

// Receipt id -> the count on its way, and the highest printed_count the server answered with.
const running = new Map<string, Promise<Receipt>>();
const counted = new Map<string, number>();
const listeners = new Set<() => void>();

function changed(): void {
  for (const l of listeners) l();
}

/**
 * Counts one print of the receipt on the server; the reply is the receipt with printed_count raised.
 * Under a kept `key` the same count asked again (its answer lost to a crash) is answered again, not counted twice.
 */
export function countPrint(receiptId: string, key?: string): Promise<Receipt> {
  const header = key ? { "Idempotency-Key": key } : undefined;
  const count: Promise<Receipt> = unwrapApi(
    apiClient.POST<Receipt>("/api/v1/store/receipts/{receiptId}/printed", { params: { path: { receiptId }, ...(header ? { header } : {}) } }),
  )
    .then((r) => {
      counted.set(receiptId, Math.max(counted.get(receiptId) ?? 0, r?.printed_count ?? 0));
      return r;
    })
    .finally(() => {
      if (running.get(receiptId) === count) running.delete(receiptId);
      changed();
    });
  running.set(receiptId, count);
  changed();
  return count;
}

/**
 * Counts a print the cashier asked for of a receipt owed to the screen (any other receipt: `countPrint`):
 * under a key kept first, its answer kept before the paper goes, so that a crash on the way neither counts
 * it twice nor leaves it unprinted (the start prints what was counted; see owedPrintStep).
 */
export async function countOwedPrint(receiptId: string): Promise<Receipt> {
  const owed = (await owedReceipts()).find((o) => o.kind === "booked" && o.receipt.id === receiptId && !o.printed);
  const asked = owed?.kind === "booked" && !owed.printing?.counted ? owed.printing?.key : undefined;
  const key = asked ?? newUuid();
  if (owed && !asked) await owedPrintAsked(receiptId, key);
  const counted = await countPrint(receiptId, key);
  if (owed) await owedPrintCounted(counted);
  return counted;
}

/** A count of this receipt is on its way: a second print asked for now would be the same paper again. */
export function isCounting(receiptId: string): boolean {
  return running.has(receiptId);
}

export function useCounting(receiptId: string): boolean {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => running.has(receiptId),
  );
}

/** Whether the receipt has been printed in this page's life, once a count on its way has been answered. */
export async function printedBefore(receiptId: string): Promise<boolean> {
  for (let count = running.get(receiptId); count; count = running.get(receiptId)) {
    await count.catch(() => undefined);
  }
  return (counted.get(receiptId) ?? 0) > 0;
}
