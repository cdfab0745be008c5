/*
 * A sale the cashier confirmed is a purchase: the goods may have been handed over. While the shop's
 * answer is unknown, the till completes it by itself, under its own key with its own kept body, as soon
 * and as often as the shop can be reached (at start, whenever the server is back, and every few seconds
 * while online, waiting longer while tries keep failing), not at the cashier's next press.
 */
import { useSyncExternalStore } from "react";
import type { QueryClient } from "@tanstack/react-query";
import { ApiError, isApiError } from "@/lib/api/errors";
import { outcomeUnknown, pageKeeper } from "@/lib/api/idempotency";
import { keyReused } from "@/lib/api/send-once";
import { type Owner, type SentBody } from "@/lib/api/kept-attempts";
import { NOT_OWNERS_SESSION, onlineState, salesState } from "@/lib/desktop/bridge";
import { currentTexts } from "@/lib/i18n";
import { forgetKeptAnswer, oweBookedReceipt, oweQuestions, oweRefusal, wasKeptAnswered, type OwedRefusal } from "@/lib/owed";
import type { Receipt } from "@/lib/receipt";
import { atTill, keptSaleAttempts, keptSettler, keptShift, sendingOwner, unansweredSale, waitingSales } from "@/lib/unanswered-sale";
import { postSale } from "./api/sale";
import type { SaleBody } from "./sale-rules";
import { keptSales } from "./kept-sales";

/** What the shop answered a kept sale: its receipt, or its refusal for good. */
export type Completed = { receipt: Receipt; key: string } | { refused: OwedRefusal };

const FIRST_WAIT_MS = 3_000;
const LONGEST_WAIT_MS = 15_000;

/** The total the customer paid: the payments' amounts (service charge included). */
export const paidTotal = (body: SaleBody) => (Array.isArray(body?.payments) ? body.payments : []).reduce((sum, p) => sum + (typeof p?.amount === "number" ? p.amount : 0), 0);

/** A body kept under a sale's target that is a sale this page makes: anything else is never sent to the shop. */
export function isSaleBody(body: unknown): body is SaleBody {
  const b = body as Partial<SaleBody> | null;
  return (
    typeof b === "object" &&
    b !== null &&
    typeof b.shift_id === "string" &&
    b.shift_id !== "" &&
    Array.isArray(b.items) &&
    b.items.length > 0 &&
    b.items.every((i) => typeof i?.variant_id === "string" && typeof i.qty === "number") &&
    Array.isArray(b.payments) &&
    b.payments.length > 0 &&
    b.payments.every((p) => typeof p?.method === "string" && typeof p.amount === "number")
  );
}

const textHash = (text: string) => {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return (h >>> 0).toString(36);
};

/** Which refusal it is: the shop's code, "not_a_sale" for a body set aside unsent, or another body booked under the key; its purchase's cashier's to act on. */
const refusal = (key: string, sent: SentBody, e: unknown, code?: string, owner?: Owner): OwedRefusal => ({
  // Several bodies can be kept under one key: each is its own purchase, told once.
  key: `${key}:${textHash(sent.text)}`,
  lines: sent.shownAs ?? "",
  total: paidTotal(sent.body as SaleBody),
  body: sent.body,
  code: code ?? (isApiError(e) ? e.code : "idempotency_key_reused"),
  status: isApiError(e) ? e.status : 0,
  ...(owner ? { owner } : {}),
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

// The purchases kept by an earlier run (or an earlier page): their booking is told as paid before the restart.
const keptAtStart = pageKeeper.ready().then(() => new Set(pageKeeper.targets().flatMap((t) => pageKeeper.attempt(t)?.key ?? [])));
let qc: QueryClient | null = null;
let modules: readonly string[] | undefined;
// Targets whose first send is still with the payment dialog: not completed behind its back.
const firstSends = new Set<string>();
// Keys whose receipt a screen shows itself (the payment dialog of that purchase, while it is open).
const claimed = new Map<string, { shown: (receipt: Receipt) => void; held: string[] }>();
let active = 0;
let failures = 0;
let timer: ReturnType<typeof setTimeout> | undefined;
const listeners = new Set<() => void>();
const subscribe = (listener: () => void) => {
  listeners.add(listener);
  const stop = unansweredSale.subscribe(listener);
  return () => {
    listeners.delete(listener);
    stop();
  };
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
    // A body that is no sale is not shown as a purchase being completed: it is set aside and told.
    const now = beingCompleted().filter((k) => isSaleBody(k.attempt.sent[0].body));
    const text = now.map((k) => k.attempt.key).join();
    if (text !== shown.text)
      shown = {
        text,
        list: now.map(({ attempt: a }) => ({ key: a.key, lines: a.sent[0].shownAs ?? "", total: paidTotal(a.sent[0].body as SaleBody), body: a.sent[0].body as SaleBody })),
      };
    return shown.list;
  });
}

/** A kept body that is no sale is set aside, told and never sent; resolves once the refusal is kept. */
async function setAside(target: string, key: string, sent: SentBody): Promise<Completed> {
  // One nobody owns (an earlier version's, or damaged) is told to the cashier at the till, who can only dismiss it.
  const r = refusal(key, sent, null, "not_a_sale", pageKeeper.attempt(target)?.owner ?? atTill() ?? undefined);
  await oweRefusal(r);
  const open = pageKeeper.attempt(target);
  if (open?.key === key) {
    if (open.sent.length <= 1) pageKeeper.forget(target);
    else pageKeeper.refused(sent.body, target);
  }
  return { refused: r };
}

/**
 * Completes the kept sale of `target` under its key. Every body kept under it is sent again in turn
 * (an earlier page could send several under one key); the first one the shop answers is what it
 * booked, and a body refused as another's is a purchase the shop never booked. What the shop
 * answered is kept where it outlives a crash (the receipt owed to the screen and the printer, or
 * the refusal told until the cashier acts) before the attempt is forgotten. Throws while the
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
        if (!isSaleBody(sent.body)) {
          done.push(await setAside(target, key, sent));
          continue;
        }
        const body = sent.body;
        // Its own cashier at the till now, or it waits: the cashier may have changed since this began.
        const sending = sendingOwner(open);
        if (!sending) throw new ApiError(0, NOT_OWNERS_SESSION, currentTexts().salesAway.notOwners);
        // What the shop answers is the purchase's cashier's, whoever is at the till when it comes.
        const owner = open.owner;
        try {
          const reply = await postSale(body, key, sending);
          // Registered at once, whether or not it is ever shown, as every sale the page learns of: owed
          // where it outlives a crash before its attempt is forgotten.
          const client = qc;
          if (client) await import("@/lib/auto-print").then((m) => m.registerOwed(client, reply.receipt, modules, owner, sent.shownAs)).catch(() => undefined);
          const others = open.sent.slice(1).map((s) => ({ refused: refusal(key, s, null, undefined, owner) }));
          const outcomes: Completed[] = bookedAsSent(reply.receipt, body)
            ? [{ receipt: reply.receipt, key }, ...others]
            : [{ refused: refusal(key, sent, null, undefined, owner) }, ...others];
          for (const o of outcomes) {
            if ("refused" in o) await oweRefusal(o.refused);
            else {
              // The dialog that sent it shows it itself: not told elsewhere while it holds it.
              const claim = claimed.get(key);
              if (claim) (keptSales.take(o.receipt.id), claim.held.push(o.receipt.id));
              const before = (await keptAtStart).has(key);
              // Booked with nobody watching: the same goods rung up again are that purchase until the cashier
              // says otherwise. Kept before the attempt is forgotten, since until then the attempt is asked about.
              if (!claim && !(await wasKeptAnswered(key)))
                await oweQuestions([
                  { id: o.receipt.id, number: String(o.receipt.payload?.document_number ?? ""), total: paidTotal(body), items: body.items, lines: sent.shownAs ?? "", before, shift: body.shift_id },
                ]);
              await oweBookedReceipt(o.receipt, body.items, owner, sent.shownAs, before);
            }
          }
          pageKeeper.forget(target);
          void forgetKeptAnswer(key);
          return [...done, ...outcomes];
        } catch (e) {
          if (keyReused(e)) {
            // Not this body: another one kept under the key was booked.
            const r = refusal(key, sent, e, undefined, owner);
            await oweRefusal(r);
            pageKeeper.refused(body, target);
            done.push({ refused: r });
            continue;
          }
          if (notNow(e)) throw e;
          const r = refusal(key, sent, e, undefined, owner);
          await oweRefusal(r);
          pageKeeper.forget(target);
          void forgetKeptAnswer(key);
          return [...done, { refused: r }];
        }
      }
    },
    first.sent[0]?.text,
  );
}

/** A receipt the dialog of its purchase shows goes there; every other outcome is already kept and told wherever the cashier is. */
function tell(outcomes: Completed[]): void {
  for (const o of outcomes) {
    if ("receipt" in o) claimed.get(o.key)?.shown(o.receipt);
  }
}

// One pass at a time: a pass asked for while one runs runs after it, so no outcome is learnt twice.
let passing = false;
let rerun = false;
let lastTry = 0;

async function pass(): Promise<void> {
  timer = undefined;
  if (active === 0) return;
  if (passing) return void (rerun = true);
  passing = true;
  try {
    // A kept body that is no sale is set aside whether or not the shop can be reached: it is never sent.
    // One that names no shift has no cashier to own it, and would otherwise wait for nobody.
    for (const { target, attempt } of [...beingCompleted(), ...waitingSales().filter((k) => !k.attempt.owner)]) {
      const odd = attempt.sent.find((s) => !isSaleBody(s.body));
      if (odd) await pageKeeper.once(target, () => setAside(target, attempt.key, odd));
    }
    if (!onlineState.get()) return;
    const kept = beingCompleted();
    if (kept.length === 0) return void (failures = 0);
    let failed = false;
    lastTry = Date.now();
    for (const { target } of kept) {
      // Each purchase is its own cashier's when its turn comes, not when the pass began.
      if (!beingCompleted().some((k) => k.target === target)) continue;
      try {
        tell(await completeKept(target));
      } catch {
        failed = true;
        // A shop that takes no sale holds each try to its deadline: the next purchase waits for the next pass.
        if (salesState.get().away) break;
      }
    }
    failures = failed ? failures + 1 : 0;
  } finally {
    passing = false;
    if (rerun) {
      rerun = false;
      schedule(waitNow());
    } else if (active > 0 && beingCompleted().length > 0) schedule(wait());
  }
}

/** The wait before the next pass while a sale is kept, longer after each failed pass in a row. */
const wait = () => Math.min(FIRST_WAIT_MS * 2 ** Math.max(0, failures - 1), LONGEST_WAIT_MS);
/** A sign of the shop tries at once, unless tries are failing: then what is left of the wait, so tries never come faster. */
const waitNow = () => (failures === 0 ? 0 : Math.max(0, lastTry + wait() - Date.now()));

function schedule(ms: number): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = setTimeout(() => void pass(), ms);
}

/** A sign that the shop may be reachable: try now. */
export function completeSoon(): void {
  schedule(waitNow());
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
  const mine = { shown, held: [] as string[] };
  claimed.set(key, mine);
  return () => {
    if (claimed.get(key) === mine) claimed.delete(key);
    for (const id of mine.held.splice(0)) keptSales.release(id);
  };
}
