/*
 * A sale the cashier confirmed is a purchase: the goods may have been handed over. While the shop's
 * answer is unknown, the till completes it by itself, under its own key with its own kept body, as soon
 * and as often as the shop can be reached (at start, whenever the server is back, and every few seconds
 * while online, waiting longer while tries keep failing), not at the cashier's next press.
 */
import { useSyncExternalStore } from "react";
import type { QueryClient } from "@tanstack/react-query";
import { isApiError } from "@/lib/api/errors";
import { keyReused, outcomeUnknown, pageKeeper, type SentBody } from "@/lib/api/idempotency";
import { onlineState } from "@/lib/desktop/bridge";
import type { Receipt } from "@/lib/receipt";
import { keptSaleAttempts, keptSettler, keptShift, unansweredSale } from "@/lib/unanswered-sale";
import { postSale } from "./api/sale";
import type { SaleBody } from "./sale-rules";
import { keptSales, type RefusedSale } from "./kept-sales";

/** What the shop answered a kept sale: its receipt, or its refusal for good. */
export type Completed = { receipt: Receipt; key: string } | { refused: RefusedSale };

const FIRST_WAIT_MS = 3_000;
const LONGEST_WAIT_MS = 15_000;

/** The total the customer paid: the payments' amounts (service charge included). */
export const paidTotal = (body: SaleBody) => (body.payments ?? []).reduce((sum, p) => sum + (p?.amount ?? 0), 0);

const refusal = (key: string, sent: SentBody, e: unknown): RefusedSale => ({
  key,
  lines: sent.shownAs ?? "",
  total: paidTotal(sent.body as SaleBody),
  body: sent.body as SaleBody,
  message: e instanceof Error ? e.message : "",
});

/**
 * Signed out, asked to sign in again, or told the shift is not this session's: the sale is kept until
 * its own cashier's session can send it.
 */
const notNow = (e: unknown) => outcomeUnknown(e) || (isApiError(e) && (e.status === 401 || e.status === 403 || e.status === 408 || e.status === 429));

/** A booking that is not the kept body's (another total) is not shown as its receipt. */
const bookedAsSent = (receipt: Receipt, body: SaleBody) => {
  const total = receipt?.payload?.total_amount;
  return typeof total !== "number" || total === paidTotal(body);
};

let qc: QueryClient | null = null;
let modules: readonly string[] | undefined;
// Targets whose first send is still with the payment dialog: not completed behind its back.
const firstSends = new Set<string>();
// Keys whose receipt a screen shows itself (the payment dialog of that purchase, while it is open).
const claimed = new Map<string, (receipt: Receipt) => void>();
let active = 0;
let failures = 0;
let timer: ReturnType<typeof setTimeout> | undefined;
const listeners = new Set<() => void>();
const subscribe = (listener: () => void) => {
  listeners.add(listener);
  const stop = unansweredSale.subscribe(listener);
  return () => (listeners.delete(listener), stop());
};
const beingCompleted = () => keptSaleAttempts().filter((k) => !firstSends.has(k.target));
let shown: { text: string; list: KeptPurchase[] } = { text: "", list: [] };

/** A purchase being completed, as the till shows it wherever the cashier is. */
export interface KeptPurchase {
  key: string;
  lines: string;
  total: number;
  body: SaleBody;
}

/** The purchases the till is completing (not the one the payment dialog is sending). */
export function useKeptPurchases(): KeptPurchase[] {
  return useSyncExternalStore(subscribe, () => {
    const now = beingCompleted();
    const text = now.map((k) => k.attempt.key).join();
    if (text !== shown.text)
      shown = {
        text,
        list: now.map(({ attempt: a }) => ({ key: a.key, lines: a.sent[0].shownAs ?? "", total: paidTotal(a.sent[0].body as SaleBody), body: a.sent[0].body as SaleBody })),
      };
    return shown.list;
  });
}

/**
 * Completes the kept sale of `target` under its key. Every body kept under it is sent again in turn
 * (an earlier page could send several under one key); the first one the shop answers is what it
 * booked, and a body refused as another's is a purchase the shop never booked. Throws while the
 * outcome stays unknown.
 */
export function completeKept(target: string): Promise<Completed[]> {
  const first = pageKeeper.attempt(target);
  if (!first) return Promise.resolve([]);
  const key = first.key;
  return pageKeeper.once(
    target,
    async () => {
      const done: Completed[] = [];
      for (;;) {
        const open = pageKeeper.attempt(target);
        const sent = open?.key === key ? open.sent[0] : undefined;
        if (!open || open.key !== key || !sent) {
          if (open?.key === key) pageKeeper.forget(target);
          return done;
        }
        const body = sent.body as SaleBody;
        try {
          const reply = await postSale(body, key);
          // Registered at once, whether or not it is ever shown, as every sale the page learns of: owed
          // where it outlives a crash before its attempt is forgotten.
          const client = qc;
          if (client) await import("@/lib/auto-print").then((m) => m.registerOwed(client, reply.receipt, modules)).catch(() => undefined);
          pageKeeper.forget(target);
          const others = open.sent.slice(1).map((s) => ({ refused: refusal(key, s, null) }));
          if (!bookedAsSent(reply.receipt, body)) return [...done, { refused: refusal(key, sent, null) }, ...others];
          return [...done, { receipt: reply.receipt, key }, ...others];
        } catch (e) {
          if (keyReused(e)) {
            // Not this body: another one kept under the key was booked.
            pageKeeper.refused(body, target);
            done.push({ refused: refusal(key, sent, e) });
            continue;
          }
          if (notNow(e)) throw e;
          pageKeeper.forget(target);
          return [...done, { refused: refusal(key, sent, e) }];
        }
      }
    },
    first.sent[0]?.text,
  );
}

/** What a completion the till made by itself leaves for the cashier: the receipt, or the refusal that stays. */
function tell(outcomes: Completed[]): void {
  for (const o of outcomes) {
    if ("refused" in o) keptSales.set({ refused: [...keptSales.get().refused, o.refused] });
    else {
      const shown = claimed.get(o.key);
      if (shown) shown(o.receipt);
      else keptSales.set({ done: o.receipt });
    }
  }
}

async function pass(): Promise<void> {
  timer = undefined;
  if (active === 0 || !onlineState.get()) return;
  const kept = beingCompleted();
  if (kept.length === 0) return void (failures = 0);
  let failed = false;
  for (const { target } of kept) {
    try {
      tell(await completeKept(target));
    } catch {
      failed = true;
    }
  }
  failures = failed ? failures + 1 : 0;
  if (beingCompleted().length > 0) schedule(Math.min(FIRST_WAIT_MS * 2 ** Math.max(0, failures - 1), LONGEST_WAIT_MS));
}

function schedule(ms: number): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = setTimeout(() => void pass(), ms);
}

/** A sign that the shop may be reachable: try now. */
export function completeSoon(): void {
  failures = 0;
  schedule(0);
}

/**
 * Runs while a signed-in till is on the screen (online or offline cashier): it cannot send while
 * signed out, and keeps the sale until it can. Returns the stop.
 */
export function startCompleter(client: QueryClient, sessionModules: readonly string[] | undefined): () => void {
  qc = client;
  modules = sessionModules;
  active++;
  const stops = [onlineState.subscribe(() => onlineState.get() && completeSoon()), unansweredSale.subscribe(() => timer === undefined && schedule(FIRST_WAIT_MS))];
  // A shift is closed only once its kept purchases are answered: the close asks for them at once.
  const settle = async (shift: string) => {
    for (const { target, attempt } of beingCompleted()) if (keptShift(attempt) === shift) tell(await completeKept(target).catch(() => []));
  };
  keptSettler.settle = settle;
  stops.push(() => void (keptSettler.settle === settle && (keptSettler.settle = null)));
  window.addEventListener("online", completeSoon);
  // Nothing is sent before the attempts kept before this start are in memory.
  void pageKeeper.ready().then(completeSoon);
  return () => {
    active--;
    for (const stop of stops) stop();
    window.removeEventListener("online", completeSoon);
  };
}

/** The payment dialog sends this target's first body itself. */
export function sendingFirst(target: string, on: boolean): void {
  if (on) firstSends.add(target);
  else {
    firstSends.delete(target);
    schedule(FIRST_WAIT_MS);
  }
  for (const l of listeners) l();
}

/** The screen that sent this key's purchase shows its receipt itself; the release hands it back to the till. */
export function claim(key: string, shown: (receipt: Receipt) => void): () => void {
  claimed.set(key, shown);
  return () => void (claimed.get(key) === shown && claimed.delete(key));
}
