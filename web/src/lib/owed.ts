/*
 * What a sale the cashier confirmed is still owed, kept where it outlives a crash before the step
 * it protects, until someone has acted on it:
 * - receipts owed to the screen (and to the printer): an offline sale's, written before the journal
 *   records it; a booking's, written from the shop's answer before its attempt is forgotten. Each
 *   stays until the cashier has seen it. Several can be owed at once: a crash's receipt is not
 *   overwritten by the next sale's;
 * - refusals of a kept purchase (the shop said no to a sale whose goods may have been handed over,
 *   or a kept body was no sale at all): told until the cashier acts on each;
 * - fiscal registrations of a booked sale, written before the booking is shown, kept until registered;
 * - purchases booked without the cashier seeing their booking through (the till completed them by itself,
 *   or the run that paid them ended before its receipt was gone from the screen): a cart that shares a line
 *   with one is asked about before it is paid, until the cashier answers.
 * A start carries out what an earlier run left owed.
 */
import { useSyncExternalStore } from "react";
import { newUuid } from "./api/client";
import { readPageState, writePageState } from "./desktop/page-state";
import type { RecordSaleInput } from "./desktop/types";
import type { Receipt } from "./receipt";
import type { SentItem } from "./cart";

const RECEIPTS_KEY = "zaviv.owed.receipts";
/** Where an earlier version kept its one owed receipt (an offline sale's). */
const OLD_RECEIPT_KEY = "zaviv.owed.receipt";
const REFUSALS_KEY = "zaviv.owed.refusals";
const REGISTRATIONS_KEY = "zaviv.owed.registrations";
/** Apart from the receipts: a receipt seen is owed no more, while its purchase is still asked about. */
const QUESTIONS_KEY = "zaviv.owed.questions";
/** The kept purchases the cashier has said a cart is, or is not: once booked they are not asked about again. */
const ANSWERED_KEY = "zaviv.owed.answered";

/** More than this is no list this page wrote. */
const MAX_OWED = 200;

/** This page load: an owed thing written by another one was left before a reload or a restart. */
export const thisRun = newUuid();
/** The run of a purchase confirmed before this start and learnt by it: told as paid before the restart. */
const EARLIER_RUN = "earlier";

/** A booked sale or return whose registration is owed, named as the fiscal queue names it. */
export interface OwedRegistration {
  order_id: string;
  return_id?: string;
}

/** A receipt owed to the screen: an offline sale's (recorded by the journal from its input), or a booking's. */
export type OwedReceipt =
  | { kind: "offline"; input: RecordSaleInput; run?: string }
  | { kind: "booked"; receipt: Receipt; run?: string; printed?: boolean; items?: SentItem[]; shift?: string };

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

/**
 * A list kept under one key of the page state, read once before the first change so that nothing
 * kept earlier is lost, changed one change at a time, each on the list the one before left; a
 * change resolves once it is kept (a store that fails leaves it to this run). Entries that do not
 * fit are dropped on reading: a damaged value never stops the till.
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
  const loaded = () =>
    (list ??= readPageState(key)
      .then((text) => {
        try {
          const kept: unknown = JSON.parse(text ?? "[]");
          return Array.isArray(kept) ? kept.filter(fits).slice(0, MAX_OWED) : [];
        } catch {
          return [];
        }
      })
      .then((l) => (takeIn ? takeIn(l) : l))
      .then((l) => (told(l), l)));
  let changes: Promise<void> = Promise.resolve();
  function change(edit: (list: T[]) => T[]): Promise<void> {
    const run = async () => {
      const before = await loaded();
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

/** A booked purchase the cashier has not seen through: the same goods rung up again are asked about first. */
export interface OwedQuestion {
  /** The booking's receipt id, or the offline sale's id. */
  id: string;
  /** Its receipt's number as the cashier reads it ("" when it has none yet: an offline sale's). */
  number: string;
  total: number;
  items: SentItem[];
  /** Its lines as the till named them, when known. */
  lines?: string;
  /** Paid before a start of the till (or a reload): said so. */
  before: boolean;
  /** The shift it was paid in, when known: asked only in that shift. */
  shift?: string;
}

const fitsQuestion = (q: unknown): q is OwedQuestion =>
  isObject(q) && isText(q.id) && typeof q.number === "string" && typeof q.total === "number" && fitsItems(q.items) && typeof q.before === "boolean" &&
  (q.shift === undefined || isText(q.shift)) && (q.lines === undefined || typeof q.lines === "string");

const questions = ownedList(QUESTIONS_KEY, fitsQuestion);
const answered = ownedList(ANSWERED_KEY, (k: unknown): k is string => isText(k));

/** An earlier run's owed receipt as the purchase to ask about (its run ended before the cashier went on from it). */
function askedOf(o: OwedReceipt): OwedQuestion | null {
  if (o.kind === "offline") {
    const items = o.input.lines.map((l) => ({ variant_id: l.variant_id, qty: l.qty, modifier_ids: [] }));
    return fitsItems(items) ? { id: o.input.client_sale_id, number: "", total: o.input.expected_total_amount, items, before: true } : null;
  }
  if (!fitsItems(o.items)) return null;
  const paid = o.receipt.payload;
  return {
    id: o.receipt.id,
    number: String(paid?.document_number ?? ""),
    total: typeof paid?.total_amount === "number" ? paid.total_amount : 0,
    items: o.items,
    before: true,
    ...(isText(o.shift) ? { shift: o.shift } : {}),
  };
}

// An earlier version's one owed receipt is taken into the list, kept there before it leaves its old key.
const receipts = ownedList(RECEIPTS_KEY, fitsReceipt, async (list) => {
  // Kept as questions before anything can forget these receipts: the cashier's going on from a receipt is no
  // answer to whether the next cart is that purchase.
  const earlier = list.flatMap((o) => (o.run !== thisRun ? (askedOf(o) ?? []) : []));
  if (earlier.length > 0) await oweQuestions(earlier);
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
 * sent with and its shift (the same cart paid again after a restart is asked about); `before`: confirmed
 * before this start. Resolves once the store has answered.
 */
export const oweBookedReceipt = (receipt: Receipt, items?: readonly SentItem[], shift?: string, before = false) =>
  receipts.change((l) =>
    wentOnFrom.has(receipt.id) || l.some((o) => owedReceiptId(o) === receipt.id)
      ? l
      : [...l, { kind: "booked", receipt, run: before ? EARLIER_RUN : thisRun, ...(items ? { items: [...items] } : {}), ...(shift ? { shift } : {}) }],
  );

/** The receipt went to the printer (its count answered): not printed again after a restart. */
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

/* Questions */

export const owedQuestions = (): Promise<readonly OwedQuestion[]> => questions.load();

export function useOwedQuestions(): readonly OwedQuestion[] {
  return useSyncExternalStore(questions.subscribe, questions.get);
}

/** Asks about these purchases before a cart with their goods is paid; resolves once the store has answered. */
export const oweQuestions = (asked: readonly OwedQuestion[]) =>
  questions.change((l) => {
    const fresh = asked.filter((q, i) => !l.some((o) => o.id === q.id) && asked.findIndex((o) => o.id === q.id) === i);
    return fresh.length ? [...l, ...fresh] : l;
  });

/** The cashier answered whether the cart held this purchase: that answer stands, it is not asked again. */
export const questionAnswered = (id: string) => questions.change((l) => (l.some((o) => o.id === id) ? l.filter((o) => o.id !== id) : l));

/** The shift is closed: nothing paid in it is rung up again in it. */
export const forgetQuestionsOfShift = (shift: string) =>
  questions.change((l) => (l.some((o) => o.shift === shift) ? l.filter((o) => o.shift !== shift) : l));

/** The cashier said whether a cart was this kept purchase: its booking, once learnt, is not asked about. */
export const keptAnswered = (key: string) => answered.change((l) => (l.includes(key) ? l : [...l, key]));

/** Whether the cashier has answered about this kept purchase; the answer is let go of once its outcome is kept. */
export const wasKeptAnswered = async (key: string) => (await answered.load()).includes(key);

export const forgetKeptAnswer = (key: string) => answered.change((l) => (l.includes(key) ? l.filter((k) => k !== key) : l));
