/*
 * The till's purchases whose answer never came, as the page's keeper holds them: each confirmed sale
 * has its own target (and so its own Idempotency-Key), kept until the shop answers it, across the
 * switch to the offline cashier and back, a reload, a sign-out and a closed shift. The next purchase
 * never goes under an earlier one's key.
 *
 * Each is the promise of the cashier who confirmed it, in their shift, at the shop the till is paired
 * with: only that cashier's session at that shop completes it (another cashier's token never carries
 * it), and whoever else is at the till is told that it waits, and whose it is.
 */
import { newUuid } from "./api/client";
import { IdempotencyKeeper, isSaleTarget, pageKeeper, SALE_TARGET } from "./api/idempotency";
import { keptFull, MAX_KEPT_PURCHASES, type Attempt, type KeptFull, type Owner } from "./api/kept-attempts";
import { MAX_VALUE_BYTES } from "./desktop/page-state";

export { isSaleTarget, SALE_TARGET };
export type { Owner };

/** A new purchase's own target. */
export const newSaleTarget = () => `${SALE_TARGET}:${newUuid()}`;

/** Who is at the till: the signed-in cashier at the paired shop (no shift), or null while nobody is or it is not known yet. */
let here: Owner | null = null;
/** The open shift of the cashier at the till, once known: a purchase kept without an owner is theirs if it names it. */
let hereShift: string | null = null;
const listeners = new Set<() => void>();
const told = () => {
  version++;
  for (const l of listeners) l();
};

const shiftOf = (body: unknown): string | undefined => {
  const shift = (body as { shift_id?: unknown } | null)?.shift_id;
  return typeof shift === "string" && shift.length > 0 ? shift : undefined;
};

pageKeeper.ownerFor = (_target, body) => (here ? { ...here, shift: shiftOf(body) } : undefined);

/** Whether `owner` is the cashier at the till, at the shop the till is at. */
export const isAtTill = (owner: Owner | undefined): boolean => here !== null && owner?.user === here.user && owner.shop === here.shop;

const isOwn = (a: Readonly<Attempt>) => isAtTill(a.owner);

/** Who is at the till, with their open shift once known; null while nobody is (or it is not known yet). */
export const atTill = (): Owner | null => (here ? { ...here, ...(hereShift ? { shift: hereShift } : {}) } : null);

/**
 * The mark a kept purchase's request carries to the core: its owner's user and shop. Null while it is
 * not the cashier at the till now: then it is not sent at all. Asked before every send, since the
 * cashier can change while a send of another purchase is on its way.
 */
export function sendingOwner(a: Readonly<Attempt> | null | undefined): { user: string; shop: string } | null {
  return a && isOwn(a) && a.owner ? { user: a.owner.user, shop: a.owner.shop } : null;
}

/** Every purchase kept, oldest first, with their targets, whoever they belong to. */
function allKept(): { target: string; attempt: Readonly<Attempt> }[] {
  return pageKeeper
    .targets()
    .filter(isSaleTarget)
    .flatMap((target) => {
      const attempt = pageKeeper.attempt(target);
      return attempt && attempt.sent.length > 0 ? [{ target, attempt }] : [];
    });
}

/** A purchase kept without its owner (an earlier version's, or one made before the till knew who was at it) is taken by the cashier whose open shift it names. */
function adopt(): void {
  if (!here) return;
  for (const { target, attempt } of allKept()) {
    if (attempt.owner) continue;
    const shift = shiftOf(attempt.sent[0].body);
    if (shift !== undefined && shift === hereShift) pageKeeper.own(target, { ...here, shift });
  }
}

/**
 * Who is at the till now (null: nobody signed in). `shop` names the pairing (the device) in the shell,
 * the shop's tenant in a browser.
 */
export function tillCashier(cashier: { user: string; name: string; shop: string } | null): void {
  const same = cashier && here && cashier.user === here.user && cashier.shop === here.shop && cashier.name === here.name;
  if (same || (!cashier && !here)) return;
  here = cashier ? { user: cashier.user, name: cashier.name, shop: cashier.shop } : null;
  if (!cashier) hereShift = null;
  adopt();
  told();
}

/** The open shift of the cashier at the till (null: none). */
export function tillShift(shift: string | null): void {
  if (hereShift === shift) return;
  hereShift = shift;
  adopt();
  told();
}

/** The confirmed sales of the cashier at the till not yet answered, oldest first, with their targets: theirs to complete. */
export function keptSaleAttempts(): { target: string; attempt: Readonly<Attempt> }[] {
  return allKept().filter((k) => isOwn(k.attempt));
}

/**
 * Whether a new purchase with this body can be kept beside every purchase the till keeps (whoever's):
 * null when it can, else why not. A purchase that could not be kept is not sent.
 */
export function newSaleFull(body: unknown, shownAs: string): KeptFull | null {
  const kept = allKept().map(({ target, attempt }) => [target, attempt] as const);
  const text = IdempotencyKeeper.text(body);
  const next: Attempt = { key: newUuid(), sent: [{ text, body, shownAs }], reused: false, movesWhenSent: -1 };
  if (here) next.owner = { ...here, shift: shiftOf(body) };
  return keptFull(kept, [newSaleTarget(), next], MAX_VALUE_BYTES);
}

export { MAX_KEPT_PURCHASES };

/** The kept purchases that wait for another cashier, or another shop's session, or for whoever is at the till to be known. */
export function waitingSales(): { target: string; attempt: Readonly<Attempt> }[] {
  return allKept().filter((k) => !isOwn(k.attempt));
}

/** Every kept purchase of this shop (or of none known), to tell before the pairing lets go of it. */
export function keptAtThisTill(): { target: string; attempt: Readonly<Attempt> }[] {
  return allKept();
}

/** The unpairing let go: nothing kept goes to the next pairing's shop. Resolves once the page state holds it. */
export function letGoOfKept(): Promise<void> {
  for (const { target } of allKept()) pageKeeper.forget(target);
  return pageKeeper.kept().then(() => undefined);
}

export const unansweredSale = {
  /** The oldest kept sale of the cashier at the till (the same object while it stays open). */
  get() {
    return keptSaleAttempts()[0]?.attempt ?? null;
  },
  /** The offline cashier can be drawn before the failed sale's answer is handled: it follows the kept sale. */
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    const stop = pageKeeper.subscribe(listener);
    return () => {
      listeners.delete(listener);
      stop();
    };
  },
};

/** A kept purchase's lines, as the till named them when it was confirmed. */
export const keptLines = (a: Readonly<Attempt>) => a.sent[0]?.shownAs ?? "";

/** A kept purchase's total: what the customer paid (its payments' amounts). */
export const keptTotal = (a: Readonly<Attempt>) =>
  ((a.sent[0]?.body as { payments?: { amount?: unknown }[] } | null)?.payments ?? []).reduce(
    (sum, p) => sum + (typeof p?.amount === "number" ? p.amount : 0),
    0,
  );

/** The shift a kept purchase was made in. */
export const keptShift = (a: Readonly<Attempt>) => a.owner?.shift ?? shiftOf(a.sent[0]?.body);

// Counts every change of what is kept or who is at the till: a screen that lists them reads it.
let version = 0;
pageKeeper.subscribe(() => void version++);
export const keptVersion = () => version;

/**
 * The till's completer, while it runs, sends the cashier's kept purchases of a shift at once: a shift is
 * closed only once they are answered (a sale sent to a closed shift is refused for good).
 */
export const keptSettler: { settle: ((shift: string) => Promise<void>) | null } = { settle: null };

/** Tries to complete the cashier's kept purchases of `shift` now; resolves with those still kept after it. */
export async function settleKept(shift: string): Promise<{ target: string; attempt: Readonly<Attempt> }[]> {
  await pageKeeper.ready();
  const ofShift = () => keptSaleAttempts().filter((k) => keptShift(k.attempt) === shift);
  if (ofShift().length > 0) await keptSettler.settle?.(shift).catch(() => undefined);
  return ofShift();
}

/** Resolves once what was kept before this start is read. */
export const keptLoaded = () => pageKeeper.ready();
