/*
 * What a sale the cashier confirmed is still owed, kept where it outlives a crash before the step
 * it protects, until someone has acted on it:
 * - receipts owed to the screen (and to the printer): an offline sale's, written before the journal
 *   records it; a booking's, written from the shop's answer before its attempt is forgotten. Each
 *   stays until the cashier has seen it. Several can be owed at once: a crash's receipt is not
 *   overwritten by the next sale's;
 * - refusals of a kept purchase (the shop said no to a sale whose goods may have been handed over,
 *   or a kept body was no sale at all): told until the cashier acts on each;
 * - fiscal registrations of a booked sale, written before the booking is shown, kept until registered.
 * A start carries out what an earlier run left owed.
 */
import { useSyncExternalStore } from "react";
import { newUuid } from "./api/client";
import { readPageState, readPageStateOrFail, rereadDelay, writePageState } from "./desktop/page-state";
import type { RecordSaleInput } from "./desktop/types";
import type { Receipt } from "./receipt";
import type { SentItem } from "./cart";

const RECEIPTS_KEY = "zaviv.owed.receipts";
/** Where an earlier version kept its one owed receipt (an offline sale's). */
const OLD_RECEIPT_KEY = "zaviv.owed.receipt";
const REFUSALS_KEY = "zaviv.owed.refusals";
const REGISTRATIONS_KEY = "zaviv.owed.registrations";

/** This page load: an owed thing written by another one was left before a reload or a restart. */
export const thisRun = newUuid();

/** A booked sale or return whose registration is owed, named as the fiscal queue names it. */
export interface OwedRegistration {
  order_id: string;
  return_id?: string;
}

/** A receipt owed to the screen: an offline sale's (recorded by the journal from its input), or a booking's. */
export type OwedReceipt =
  | { kind: "offline"; input: RecordSaleInput; run?: string }
  | { kind: "booked"; receipt: Receipt; run?: string; printed?: boolean; printing?: OwedPrint; items?: SentItem[] };

/**
 * A print of an owed receipt on its way: the key its count is asked under (kept before it is asked, so that
 * the count asked again after a crash is answered, not counted twice), and the counted receipt once the
 * shop answered (kept before the job goes to the printer, so that a crash before it prints that paper
 * after the start, with no second count). `printed` says the printer took the job.
 */
export interface OwedPrint {
  key: string;
  counted?: Receipt;
}

/** A kept purchase the shop refused for good, or a kept body that was no sale and was never sent. */
export interface OwedRefusal {
  key: string;
  lines: string;
  total: number;
  body: unknown;
  /** The shop's error code; "not_a_sale" for a body set aside unsent. */
  code: string;
  status: number;
}

const isText = (v: unknown, max = 200): v is string => typeof v === "string" && v.length > 0 && v.length <= max;
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

const fitsReceipt = (o: unknown): o is OwedReceipt => {
  if (!isObject(o)) return false;
  if (o.kind === "offline") {
    const input = o.input as Partial<RecordSaleInput> | undefined;
    return isText(input?.client_sale_id) && Array.isArray(input?.lines) && Array.isArray(input?.payments);
  }
  return o.kind === "booked" && isObject(o.receipt) && isText(o.receipt.id);
};
const fitsItems = (v: unknown): v is SentItem[] =>
  Array.isArray(v) &&
  v.length > 0 &&
  v.every(
    (i) =>
      isObject(i) &&
      isText(i.variant_id) &&
      typeof i.qty === "number" &&
      Array.isArray(i.modifier_ids) &&
      i.modifier_ids.every((m) => typeof m === "string") &&
      (i.note === undefined || typeof i.note === "string"),
  );
const fitsRefusal = (o: unknown): o is OwedRefusal =>
  isObject(o) && isText(o.key) && typeof o.lines === "string" && typeof o.total === "number" && isText(o.code, 100) && typeof o.status === "number";
const fitsRegistration = (r: unknown): r is OwedRegistration =>
  isObject(r) && isText(r.order_id) && (r.return_id === undefined || isText(r.return_id));

/** The id an owed receipt is told apart by: the offline sale's id, the booking's receipt id. */
export const owedReceiptId = (o: OwedReceipt) => (o.kind === "offline" ? o.input.client_sale_id : o.receipt.id);

// Told when a list whose read had failed is read at last: what it holds may be work for the till.
const readAtLast = new Set<() => void>();

/** Told when a kept list that could not be read is read after all (its owed work may be carried out now). */
export function onOwedReadAtLast(listener: () => void): () => void {
  readAtLast.add(listener);
  return () => void readAtLast.delete(listener);
}

/**
 * A list kept under one key of the page state, read once before the first change so that nothing
 * kept earlier is lost, changed one change at a time, each on the list the one before left; a
 * change resolves once it is kept (a store that fails leaves it to this run). Entries that do not
 * fit are dropped on reading: a damaged value never stops the till.
 *
 * A read that fails is never taken for "nothing kept": the list is read again, sooner and then
 * later, for as long as the page lives. Meanwhile the till works on what this run owes (its writes
 * are refused and told), and once the read succeeds the changes made meanwhile are made again on
 * what was kept, which is then written, so neither is lost.
 */
function ownedList<T>(key: string, fits: (v: unknown) => v is T, takeIn?: (list: T[]) => Promise<T[]>) {
  let list: Promise<T[]> | null = null;
  let shown: readonly T[] = [];
  const listeners = new Set<() => void>();
  const told = (next: readonly T[]) => {
    shown = next;
    for (const l of listeners) l();
  };
  const write = (next: readonly T[]) => writePageState(key, next.length ? JSON.stringify(next) : null).catch(() => undefined);
  const read = () =>
    readPageStateOrFail(key)
      .then((text) => {
        try {
          const kept: unknown = JSON.parse(text ?? "[]");
          return Array.isArray(kept) ? kept.filter(fits) : [];
        } catch {
          return [];
        }
      })
      .then((l) => (takeIn ? takeIn(l) : l));
  // The changes made since a read failed, made again on what is kept once it is read; null while it is known.
  let unknown: ((list: T[]) => T[])[] | null = null;
  let failures = 0;
  const readAgainLater = () => {
    failures++;
    setTimeout(() => void (changes = changes.then(readAgain, readAgain)), rereadDelay(failures));
  };
  const readAgain = async () => {
    let next: T[];
    try {
      next = await read();
    } catch {
      return readAgainLater();
    }
    for (const edit of unknown ?? []) next = edit(next);
    unknown = null;
    failures = 0;
    list = Promise.resolve(next);
    // Written whatever changed: the failed read left the key told as not kept.
    await write(next);
    told(next);
    for (const l of readAtLast) l();
  };
  const loaded = () =>
    (list ??= read().then(
      (l) => (told(l), l),
      () => {
        unknown = [];
        readAgainLater();
        return [...shown];
      },
    ));
  let changes: Promise<void> = Promise.resolve();
  function change(edit: (list: T[]) => T[]): Promise<void> {
    const run = async () => {
      const before = await loaded();
      unknown?.push(edit);
      const next = edit(before);
      if (next === before) return;
      list = Promise.resolve(next);
      await write(next);
      told(next);
    };
    return (changes = changes.then(run, run));
  }
  return {
    load: loaded,
    change,
    /** What is owed as this page knows it (empty until loaded). */
    get: () => shown,
    subscribe(l: () => void) {
      listeners.add(l);
      void loaded();
      return () => void listeners.delete(l);
    },
  };
}

/** A booking paid before this start, with the goods it was sent with. */
export interface PaidBefore {
  receipt: Receipt;
  items: SentItem[];
}
// Learnt once, from what the page state held when this page loaded: a receipt seen since is no longer owed,
// but its purchase is still the one a cart of the same goods may be.
let paidBefore: PaidBefore[] = [];
const learnPaidBefore = (list: readonly OwedReceipt[]) => {
  paidBefore = list.flatMap((o) => (o.kind === "booked" && o.run !== thisRun && fitsItems(o.items) ? [{ receipt: o.receipt, items: o.items }] : []));
};

// An earlier version's one owed receipt is taken into the list, kept there before it leaves its old key.
const receipts = ownedList(RECEIPTS_KEY, fitsReceipt, async (list) => {
  learnPaidBefore(list);
  try {
    const input = JSON.parse((await readPageState(OLD_RECEIPT_KEY)) ?? "null");
    const old = { kind: "offline", input };
    if (!fitsReceipt(old)) return list;
    const next = list.some((o) => owedReceiptId(o) === input.client_sale_id) ? list : [...list, old];
    await writePageState(RECEIPTS_KEY, JSON.stringify(next));
    await writePageState(OLD_RECEIPT_KEY, null);
    return next;
  } catch {
    return list;
  }
});
const refusals = ownedList(REFUSALS_KEY, fitsRefusal);
const registrations = ownedList(REGISTRATIONS_KEY, fitsRegistration);

/* Receipts */

/** Every receipt owed to the screen, oldest first, once the kept list is read. */
export const owedReceipts = (): Promise<readonly OwedReceipt[]> => receipts.load();

export function useOwedReceipts(): readonly OwedReceipt[] {
  return useSyncExternalStore(receipts.subscribe, receipts.get);
}

/** Owes this offline sale's receipt to the screen; resolves once the store has answered (a failure is told by the page state's notice). */
export const oweReceipt = (input: RecordSaleInput) =>
  receipts.change((l) => (l.some((o) => owedReceiptId(o) === input.client_sale_id) ? l : [...l, { kind: "offline", input, run: thisRun }]));

// The receipts forgotten in this page's life. The same booking can be learnt again after its receipt was
// seen: a kept attempt of the sale, left by a run that died after the shop's answer, completes after the
// start showed the receipt that run owed. Owing it again would show and print that sale a second time.
const wentOnFrom = new Set<string>();

/**
 * Owes this booking's receipt to the screen and the printer, from the shop's answer, with the goods it was
 * sent with (the same cart paid again after a restart is asked about); resolves once the store has answered.
 */
export const oweBookedReceipt = (receipt: Receipt, items?: readonly SentItem[]) =>
  receipts.change((l) =>
    wentOnFrom.has(receipt.id) || l.some((o) => owedReceiptId(o) === receipt.id)
      ? l
      : [...l, { kind: "booked", receipt, run: thisRun, ...(items ? { items: [...items] } : {}) }],
  );

/** The bookings paid before this start the cashier has not yet said a cart is or is not (empty until the owed receipts are read). */
export const paidBeforeStart = (): readonly PaidBefore[] => paidBefore;

/** The cashier said whether the cart held this purchase paid before the start: that answer stands, it is not asked again. */
export const paidBeforeAnswered = (id: string) => void (paidBefore = paidBefore.filter((p) => p.receipt.id !== id));

const booked = (id: string) => (o: OwedReceipt) => o.kind === "booked" && o.receipt.id === id && !o.printed;

/** A print of this owed receipt is asked under `key`: kept before its count is sent. */
export const owedPrintAsked = (id: string, key: string) =>
  receipts.change((l) => (l.some(booked(id)) ? l.map((o) => (booked(id)(o) ? { ...o, printing: { key } } : o)) : l));

/** The shop counted the print of this owed receipt: kept before the job goes to the printer. */
export const owedPrintCounted = (counted: Receipt) =>
  receipts.change((l) =>
    l.some(booked(counted.id))
      ? l.map((o) => (o.kind === "booked" && booked(counted.id)(o) ? { ...o, printing: { key: o.printing?.key ?? "", counted } } : o))
      : l,
  );

/** The receipt's paper went out (the printer took the job, or the print dialog opened): not printed again after a restart. */
export const owedReceiptPrinted = (receipt: Receipt) =>
  receipts.change((l) =>
    l.some((o) => o.kind === "booked" && o.receipt.id === receipt.id && !o.printed)
      ? l.map((o) => (o.kind === "booked" && o.receipt.id === receipt.id ? { ...o, receipt, printed: true } : o))
      : l,
  );

/** Its receipt has been seen, or the sale was refused: nothing is owed for it. */
export const forgetReceipt = (id: string) => {
  wentOnFrom.add(id);
  return receipts.change((l) => (l.some((o) => owedReceiptId(o) === id) ? l.filter((o) => owedReceiptId(o) !== id) : l));
};

/* Refusals */

export const owedRefusals = (): Promise<readonly OwedRefusal[]> => refusals.load();

export function useOwedRefusals(): readonly OwedRefusal[] {
  return useSyncExternalStore(refusals.subscribe, refusals.get);
}

/** Told until the cashier acts on it; the same purchase is told once however often it is learnt. */
export const oweRefusal = (r: OwedRefusal) => refusals.change((l) => (l.some((o) => o.key === r.key) ? l : [...l, r]));

/** The cashier acted on it. */
export const forgetRefusal = (key: string) => refusals.change((l) => (l.some((o) => o.key === key) ? l.filter((o) => o.key !== key) : l));

/* Registrations */

const same = (a: OwedRegistration, b: OwedRegistration) => a.order_id === b.order_id && a.return_id === b.return_id;

/** Every registration an earlier run or this one still owes. */
export const owedRegistrations = (): Promise<readonly OwedRegistration[]> => registrations.load();

/** Owes this booking's registration; resolves once the store has answered. */
export function oweRegistration(owed: OwedRegistration): Promise<void> {
  return registrations.change((list) => (list.some((r) => same(r, owed)) ? list : [...list, owed]));
}

/** Registered (or never to be): no longer owed. */
export function forgetRegistration(owed: OwedRegistration): Promise<void> {
  return registrations.change((list) => (list.some((r) => same(r, owed)) ? list.filter((r) => !same(r, owed)) : list));
}
