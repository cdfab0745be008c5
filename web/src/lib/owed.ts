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
 *
 * Each is the promise of one cashier (id and name) in their shift at one shop, as a kept purchase is: only
 * that cashier sees it as theirs and acts on it; anyone else at the till is told that it waits, and whose
 * it is. An unpairing lets go of all of it: none of it reaches the next pairing's shop.
 */
import { useSyncExternalStore } from "react";
import { newUuid } from "./api/client";
import { readOwner, type Owner } from "./api/kept-attempts";
import { readPageState, readPageStateOrFail, rereadDelay, writePageState } from "./desktop/page-state";
import type { RecordSaleInput } from "./desktop/types";
import type { Receipt } from "./receipt";
import type { SentItem } from "./cart";
import { atTill, isAtTill, keptVersion, unansweredSale } from "./unanswered-sale";

const RECEIPTS_KEY = "zaviv.owed.receipts";
/** Where an earlier version kept its one owed receipt (an offline sale's). */
const OLD_RECEIPT_KEY = "zaviv.owed.receipt";
const REFUSALS_KEY = "zaviv.owed.refusals";
const REGISTRATIONS_KEY = "zaviv.owed.registrations";
/** Apart from the receipts: a receipt seen is owed no more, while its purchase is still asked about. */
const QUESTIONS_KEY = "zaviv.owed.questions";
/** The kept purchases the cashier has said a cart is, or is not: once booked they are not asked about again. */
const ANSWERED_KEY = "zaviv.owed.answered";

/** This page load: an owed thing written by another one was left before a page load (a sign-out's too), a reload or a restart. */
export const thisRun = newUuid();
/** The run of a purchase confirmed before this start and learnt by it: told as paid before the restart. */
const EARLIER_RUN = "earlier";

const START_KEY = "zaviv.start";
/**
 * This start of the till: the window's session storage keeps it across the page loads of one start (a
 * sign-out and a sign-in load the page anew), and a restart or a reload of the page starts afresh. An
 * owed receipt written under another start was paid before the till restarted; one of the same start
 * was not, however many cashiers signed in meanwhile.
 */
export const thisStart = ((): string => {
  try {
    const nav = performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
    const kept = nav?.type === "reload" ? null : sessionStorage.getItem(START_KEY);
    if (kept) return kept;
    sessionStorage.setItem(START_KEY, thisRun);
  } catch {
    /* no session storage: every page load is a start of its own */
  }
  return thisRun;
})();

/** A booked sale or return whose registration is owed, named as the fiscal queue names it, with what it sold. */
export interface OwedRegistration {
  order_id: string;
  return_id?: string;
  owner?: Owner;
  lines?: string;
  total?: number;
}

/** A receipt owed to the screen: an offline sale's (recorded by the journal from its input), or a booking's. */
export type OwedReceipt =
  | { kind: "offline"; input: RecordSaleInput; run?: string; start?: string; owner?: Owner; lines?: string }
  | {
      kind: "booked";
      receipt: Receipt;
      run?: string;
      start?: string;
      printed?: boolean;
      printing?: OwedPrint;
      items?: SentItem[];
      owner?: Owner;
      lines?: string;
      shift?: string;
    };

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
  owner?: Owner;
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

/** An owner that does not read is none: the entry is then judged as one an earlier version wrote. */
const withOwner = <T extends { owner?: Owner }>(o: T): T => {
  // A list of plain values (the keys answered) has no owners to read.
  if (!isObject(o)) return o;
  const owner = readOwner(o.owner);
  const { owner: _kept, ...rest } = o;
  return (owner ? { ...rest, owner } : rest) as T;
};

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
          return Array.isArray(kept) ? kept.filter(fits).map((o) => withOwner(o as { owner?: Owner }) as T) : [];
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
    /** Lets go of every entry, kept nowhere any more. */
    drop: () => change((l) => (l.length === 0 ? l : [])),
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

/** Who is at the till (null: not known), named as the owner of what they confirm in `shift`. */
const ownerHere = (shift?: string): Owner | undefined => {
  const here = atTill();
  if (!here) return undefined;
  return shift ? { ...here, shift } : here;
};

/** Owes this offline sale's receipt to the screen; resolves once the store has answered (a failure is told by the page state's notice). */
export const oweReceipt = (input: RecordSaleInput, lines?: string) =>
  receipts.change((l) => {
    if (l.some((o) => owedReceiptId(o) === input.client_sale_id)) return l;
    const owner = ownerHere();
    return [...l, { kind: "offline", input, run: thisRun, start: thisStart, ...(owner ? { owner } : {}), ...(lines ? { lines } : {}) }];
  });

// The receipts forgotten in this page's life. The same booking can be learnt again after its receipt was
// seen: a kept attempt of the sale, left by a run that died after the shop's answer, completes after the
// start showed the receipt that run owed. Owing it again would show and print that sale a second time.
const wentOnFrom = new Set<string>();

/**
 * Owes this booking's receipt to the screen and the printer, from the shop's answer, with the goods it was
 * sent with and its shift (the same cart paid again after a restart is asked about), to `owner` (the cashier at
 * the till when none is given); `before`: confirmed before this start. Resolves once the store has answered.
 */
export const oweBookedReceipt = (receipt: Receipt, items?: readonly SentItem[], owner?: Owner, lines?: string, before = false) =>
  receipts.change((l) => {
    if (wentOnFrom.has(receipt.id) || l.some((o) => owedReceiptId(o) === receipt.id)) return l;
    const whose = owner ?? ownerHere();
    return [
      ...l,
      {
        kind: "booked",
        receipt,
        run: before ? EARLIER_RUN : thisRun,
        start: before ? EARLIER_RUN : thisStart,
        ...(items ? { items: [...items] } : {}),
        ...(whose ? { owner: whose, shift: whose.shift } : {}),
        ...(lines ? { lines } : {}),
      },
    ];
  });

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

/** Owes this booking's registration (to the cashier at the till when it names no owner); resolves once the store has answered. */
export function oweRegistration(owed: OwedRegistration): Promise<void> {
  const owner = owed.owner ?? ownerHere();
  return registrations.change((list) => (list.some((r) => same(r, owed)) ? list : [...list, { ...owed, ...(owner ? { owner } : {}) }]));
}

/* Whose it is */

/** Whose an owed thing is, as the till sees it now: `mine` for the cashier at the till; `name` tells anyone else whose it is ("" when not known). */
export interface Whose {
  mine: boolean;
  name: string;
}

const judged = (owner: Owner | undefined, ownerless: () => Whose): Whose => (owner ? { mine: isAtTill(owner), name: owner.name } : ownerless());
const shiftOfBody = (body: unknown) => (isObject(body) && typeof body.shift_id === "string" ? body.shift_id : undefined);

/**
 * An earlier version wrote its receipts without an owner. A booking's receipt names its cashier: it is
 * theirs when that name is the name of the cashier at the till (and waits, named, for anyone else); one
 * that names nobody, as an offline sale's, is the cashier's at the till, to whom that version showed it.
 */
export function whoseReceipt(o: OwedReceipt): Whose {
  return judged(o.owner, () => {
    const here = atTill();
    const named = o.kind === "booked" && typeof o.receipt.payload?.cashier_name === "string" ? o.receipt.payload.cashier_name : "";
    return { mine: here !== null && (named === "" || named === here.name), name: named };
  });
}

/** An earlier version's refusal without an owner is the cashier's whose open shift its sale names (a shift is one cashier's); it waits, unnamed, for anyone else. */
export function whoseRefusal(r: OwedRefusal): Whose {
  return judged(r.owner, () => {
    const here = atTill();
    const shift = shiftOfBody(r.body);
    return { mine: here !== null && shift !== undefined && shift === here.shift, name: "" };
  });
}

/**
 * A registration is carried out at its shop, whichever of its cashiers is signed in there: the fiscal queue and
 * the shop's draft are the shop's. One an earlier version wrote without its shop is the shop's the till is
 * paired with (that version owed it only between the shop's answer and the registration; only its unpairing
 * could have left one behind, and this one lets go of them).
 */
export function registrationHere(r: OwedRegistration): boolean {
  const here = atTill();
  return here !== null && (!r.owner || r.owner.shop === here.shop);
}

/** Follows who is at the till: what is whose changes with them. */
const useTillChanges = () => useSyncExternalStore(unansweredSale.subscribe, keptVersion);

/** The owed receipts of the cashier at the till. */
export function useMyOwedReceipts(): readonly OwedReceipt[] {
  const all = useOwedReceipts();
  useTillChanges();
  return all.filter((o) => whoseReceipt(o).mine);
}

/** The refusals of the cashier at the till, theirs to act on. */
export function useMyRefusals(): readonly OwedRefusal[] {
  const all = useOwedRefusals();
  useTillChanges();
  return all.filter((r) => whoseRefusal(r).mine);
}

/** What the shop answered that waits for another cashier (or for anyone, while nobody is signed in): told, never acted on here. */
export function useOwedWaiting(): { receipts: { o: OwedReceipt; name: string }[]; refusals: { r: OwedRefusal; name: string }[] } {
  const owedR = useOwedReceipts();
  const refusedR = useOwedRefusals();
  useTillChanges();
  return {
    receipts: owedR.flatMap((o) => {
      const w = whoseReceipt(o);
      return w.mine ? [] : [{ o, name: w.name }];
    }),
    refusals: refusedR.flatMap((r) => {
      const w = whoseRefusal(r);
      return w.mine ? [] : [{ r, name: w.name }];
    }),
  };
}

/* What is owed, told */

const money = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** A receipt's lines, as the till names a purchase's lines. */
export function receiptLines(receipt: Receipt): string {
  const items = Array.isArray(receipt.payload?.items) ? receipt.payload.items : [];
  return items
    .flatMap((i) => (i && typeof i.name === "string" ? [`${i.name} ×${money(i.qty) / 1000}`] : []))
    .join(", ");
}

/** An owed receipt's lines and total. */
export function owedReceiptTold(o: OwedReceipt): { lines: string; total: number } {
  if (o.kind === "booked") return { lines: o.lines ?? receiptLines(o.receipt), total: money(o.receipt.payload?.total_amount) };
  const paid = Array.isArray(o.input.payments) ? o.input.payments : [];
  return { lines: o.lines ?? "", total: paid.reduce((sum, p) => sum + money(p?.amount), 0) };
}

/** Everything owed at this till, whoever's it is, as an unpairing tells it before it lets go. */
export async function owedAtThisTill(): Promise<{
  receipts: { lines: string; total: number }[];
  refusals: { lines: string; total: number }[];
  registrations: { lines: string; total: number }[];
}> {
  const [r, f, g] = await Promise.all([receipts.load(), refusals.load(), registrations.load()]);
  return {
    receipts: r.map(owedReceiptTold),
    refusals: f.map((x) => ({ lines: x.lines, total: x.total })),
    registrations: g.map((x) => ({ lines: x.lines ?? x.order_id, total: money(x.total) })),
  };
}

/** The unpairing let go: nothing owed here is told, shown, printed or registered for the next pairing's shop. Resolves once the page state holds it. */
export async function letGoOfOwed(): Promise<void> {
  await Promise.all([
    receipts.drop(),
    refusals.drop(),
    registrations.drop(),
    questions.drop(),
    answered.drop(),
    writePageState(OLD_RECEIPT_KEY, null).catch(() => undefined),
  ]);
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
