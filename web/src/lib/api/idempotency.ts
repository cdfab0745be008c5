/* The one rule for the Idempotency-Key of every request that creates something on the server. */
import { ApiError, isApiError } from "./errors";
import { newUuid } from "./client";
import { currentTexts, type Dict } from "../i18n";
import { ATTEMPTS_KEY, PURCHASES_KEY, userMoves, type UserMoves } from "../user-moves";
import { readPageState, writePageState } from "../desktop/page-state";

/** A body sent under an open key: its exact JSON text, as the server compares it, and the body itself. */
export interface SentBody {
  text: string;
  body: unknown;
  /** The body as its caller named it to the user when it was sent. */
  shownAs?: string;
  /** The user's other input counted when it was last sent: more since is moving on. */
  other?: number;
  /** Other input came since it was sent (a cart emptied): kept with it across a reload. */
  since?: boolean;
}

/** How a caller names a body of its target to the user: the amount, the lines, the name. */
export type Describe<B = never> = (body: B, t: Dict) => string;

/**
 * Whom a lasting attempt (a purchase handed over) belongs to: the cashier who confirmed it (`user`, as the
 * session names them, with `name` to tell others whose it is), the shift it was made in, and the shop the
 * till was paired with. Only that cashier's session, at that shop, completes it. An attempt an earlier
 * version kept has no owner until the session whose open shift it names takes it.
 */
export interface Owner {
  user: string;
  name: string;
  shop: string;
  shift?: string;
}

/** An attempt whose outcome is not known: its key and every body sent under it that may have been booked. */
export interface Attempt {
  key: string;
  sent: SentBody[];
  /** The server refused another body under this key: one of `sent` was booked, and which must be learnt first. */
  reused: boolean;
  /** The page's moves (a dialog closed, a screen left) counted when it was last sent. */
  movesWhenSent: number;
  /**
   * The user answered "a new one" (not "the same request again"): the kept body is completed under
   * this key before anything else goes. Kept under this name across a restart.
   */
  fresh?: boolean;
  /** A lasting attempt's owner. */
  owner?: Owner;
}

/** Where a keeper keeps its open attempts across a reload and a crash: their text, null when none is open. */
export interface AttemptStore {
  read(): Promise<string | null>;
  /** Resolves once the text is kept where it outlives a crash. */
  write(text: string | null): Promise<void>;
}

/** More than this many attempts, or bodies in one, is no state the page made. */
const MAX_KEPT = 64;

const isText = (v: unknown, max = Infinity): v is string => typeof v === "string" && v.length > 0 && v.length <= max;

/** A kept owner, or undefined for one that does not fit (then nobody completes it until its shift's cashier takes it). */
function readOwner(kept: unknown): Owner | undefined {
  const o = kept as Partial<Owner> | null | undefined;
  if (!isText(o?.user, 200) || typeof o.name !== "string" || o.name.length > 200 || !isText(o.shop, 200)) return undefined;
  if (o.shift !== undefined && !isText(o.shift, 200)) return undefined;
  const owner: Owner = { user: o.user, name: o.name, shop: o.shop };
  if (o.shift !== undefined) owner.shift = o.shift;
  return owner;
}

/** A body kept in the text of the open attempts, as sent with `other` input counted; null when it is none this page sent. */
function readSentBody(kept: unknown, other: number): SentBody | null {
  const s = kept as Partial<SentBody> | null | undefined;
  if (!isText(s?.text) || (s.shownAs !== undefined && typeof s.shownAs !== "string")) return null;
  let body: unknown;
  try {
    body = JSON.parse(s.text);
  } catch {
    return null;
  }
  const sent: SentBody = { text: s.text, body, shownAs: s.shownAs, other };
  if (s.since === true) sent.since = true;
  return sent;
}

/**
 * The attempts kept in `text`, each checked for the shape this page writes: what does not fit is
 * dropped (and counted), never taken into memory, so a damaged or foreign value cannot stop a sale.
 */
export function readKeptAttempts(text: string | null, other: number): { kept: [string, Attempt][]; dropped: number } {
  const kept: [string, Attempt][] = [];
  let entries: unknown;
  try {
    entries = text === null ? [] : JSON.parse(text);
  } catch {
    return { kept, dropped: 1 };
  }
  if (!Array.isArray(entries)) return { kept, dropped: 1 };
  for (const entry of entries.slice(0, MAX_KEPT)) {
    const [target, a] = Array.isArray(entry) ? entry : [];
    const given: unknown[] = Array.isArray(a?.sent) ? a.sent.slice(0, MAX_KEPT) : [];
    const sent: SentBody[] = [];
    for (const s of given) {
      const body = readSentBody(s, other);
      if (body) sent.push(body);
    }
    const fits = isText(target, 200) && isText(a?.key, 200) && sent.length > 0 && sent.length === a.sent.length && typeof a.reused === "boolean";
    if (!fits) continue;
    // Kept before this start (with `movesWhenSent` -1): whatever comes next is not a retry in the same place.
    const attempt: Attempt = { key: a.key, sent, reused: a.reused, movesWhenSent: -1 };
    if (a.fresh === true) attempt.fresh = true;
    const owner = readOwner(a.owner);
    if (owner) attempt.owner = owner;
    kept.push([target, attempt]);
  }
  return { kept, dropped: entries.length - kept.length };
}

/**
 * The open attempts of the page's requests that create something, per target
 * (the sale, this receipt's return, this product's stock, this shift's cash,
 * this tab's lines: each caller names its own).
 *
 * While the outcome of an attempt is unknown (no answer came, the transport
 * failed, the server failed with a 5xx), the next request to the same target
 * carries the same key whatever its body, from whichever dialog or screen: had
 * the first one not been booked, the next one is booked once; had it been, the
 * server answers it again or refuses another body with `idempotency_key_reused`.
 * Then the page learns what was booked, shows that as itself, and the new body,
 * which was not booked, stays the user's to send again under a new key.
 *
 * The same body again cannot be told from a second identical request, by the
 * server or the page: pressed again where it failed, it is a retry; once the
 * user has moved on (a dialog closed, a screen left, other input since), the
 * user is asked, and "a new one" is suggested when there was other input. The
 * answer stands until it is carried out. A request still running takes no
 * second one with the same body: that press gets the first one's outcome; a
 * send with another body waits for it to end. An answered outcome (a success,
 * or a refusal: a 4xx) ends the attempt, and the next one gets a new key.
 *
 * The open attempts outlive a reload and a restart of the till (`store`), and
 * after one the same body is asked about; they hold no secret, only the bodies
 * sent and how they were named.
 */
export class IdempotencyKeeper {
  private readonly open = new Map<string, Attempt>();
  private readonly running = new Map<string, { text?: string; done: Promise<unknown> }>();
  private readonly listeners = new Set<() => void>();
  /**
   * Attempts that a sign-out or a closed shift does not end: a purchase handed over, completed by its own
   * cashier. With a store of their own (`lastingStore`) they are kept there, apart from the session's.
   */
  lasting: (target: string) => boolean = () => false;
  /** Whom a lasting attempt opened now belongs to (none known: taken later by its shift's cashier). */
  ownerFor: (target: string, body: unknown) => Owner | undefined = () => undefined;
  private readonly loaded: Promise<void>;
  private saved: Promise<boolean> = Promise.resolve(true);
  /** Cleared since the start: what was kept before it is not taken in, but a lasting attempt is. */
  private cleared = false;

  constructor(
    private readonly newKey: () => string = newUuid,
    readonly user: UserMoves = { moves: 0, other: 0 },
    private readonly store?: AttemptStore,
    private readonly lastingStore?: AttemptStore,
  ) {
    const read = (s?: AttemptStore) => (s ? s.read().catch(() => null) : Promise.resolve(null));
    this.loaded = store || lastingStore ? Promise.all([read(lastingStore), read(store)]).then(([l, o]) => this.load(l, o)) : Promise.resolve();
  }

  /** Resolves once the attempts kept before this start are in memory: nothing is sent before. */
  ready(): Promise<void> {
    return this.loaded;
  }

  /**
   * Resolves once every change so far is kept: true; false when the last one could not be (it lasts
   * for this page load only, and the store has told the till before this resolves).
   */
  kept(): Promise<boolean> {
    return this.saved;
  }

  private load(lastingText: string | null, text: string | null): void {
    const lasting = readKeptAttempts(lastingText, this.user.other);
    const others = readKeptAttempts(text, this.user.other);
    // A purchase an earlier version kept among the session's attempts moves to its own store (it is
    // written there before it leaves the other: a crash between keeps it twice, never not at all).
    const moved = this.lastingStore !== undefined && others.kept.some(([target]) => this.lasting(target));
    const kept = [...lasting.kept, ...others.kept.filter(([target]) => !lasting.kept.some(([t]) => t === target))];
    const dropped = lasting.dropped + others.dropped;
    // Something opened or cleared meanwhile is newer than what was kept; a purchase to complete stays.
    for (const [target, a] of kept) {
      const newer = this.open.has(target) || (this.cleared && !this.lasting(target));
      if (!newer) this.open.set(target, a);
    }
    if (dropped) console.warn(`${dropped} kept attempt(s) did not fit and were dropped`);
    if (kept.length || dropped || moved) this.changed(true);
  }

  /** The text the server compares: the JSON body, keys in their order. */
  static text(body: unknown): string {
    return JSON.stringify(body ?? null);
  }

  /** The key to send this body to this target with; the attempt stays open, with this body among its own, until it is settled. */
  keyFor(body: unknown, target: string, shownAs?: string): string {
    const text = IdempotencyKeeper.text(body);
    let open = this.open.get(target);
    const opened = !open;
    if (!open) {
      open = { key: this.newKey(), sent: [], reused: false, movesWhenSent: this.user.moves };
      const owner = this.lasting(target) ? this.ownerFor(target, body) : undefined;
      if (owner) open.owner = owner;
      this.open.set(target, open);
    }
    let sent = open.sent.find((s) => s.text === text);
    if (!sent) {
      sent = { text, body, shownAs };
      open.sent.push(sent);
    }
    // Sending it is other input to every body sent before it.
    this.user.other += 1;
    sent.other = this.user.other;
    sent.since = undefined;
    open.movesWhenSent = this.user.moves;
    this.changed(opened);
    return open.key;
  }

  /** The target's attempt whose outcome is unknown, if any. */
  attempt(target: string): Readonly<Attempt> | null {
    return this.open.get(target) ?? null;
  }

  /** The user moved on: a dialog closed, a screen left. The same body sent after this is asked about. */
  moved(): void {
    this.user.moves++;
  }

  /** This body is one kept under the open attempt, sent again after the user moved on. */
  sentBeforeMovingOn(body: unknown, target: string): boolean {
    const a = this.open.get(target);
    const sent = a?.sent.find((s) => s.text === IdempotencyKeeper.text(body));
    if (!a || !sent) return false;
    return a.movesWhenSent !== this.user.moves || sent.other !== this.user.other || sent.since === true;
  }

  /** Other input (a cart emptied): every body sent before it was moved on from, also after a reload. */
  otherInput(): void {
    for (const a of this.open.values()) {
      for (const sent of a.sent) sent.since = true;
    }
    if (this.open.size > 0) this.changed(false);
  }

  /** The user answered "a new one": it stands until the kept body is completed, across a failure and a restart. */
  answered(target: string): void {
    const a = this.open.get(target);
    if (!a) return;
    a.fresh = true;
    this.changed(false);
  }

  /** A lasting attempt kept without its owner is taken by `owner`. */
  own(target: string, owner: Owner): void {
    const a = this.open.get(target);
    if (!a || a.owner) return;
    a.owner = owner;
    this.changed(true);
  }

  /** After an answer: the next request is a new one, even with the same body. */
  forget(target: string): void {
    if (this.open.delete(target)) this.changed(true);
  }

  /** The session or the shift they were made in is over: no open attempt is asked about after it, but a lasting one is kept. */
  clear(): void {
    this.cleared = true;
    for (const target of [...this.open.keys()]) {
      if (!this.lasting(target)) this.open.delete(target);
    }
    this.changed(true);
  }

  /** The targets with an open attempt, oldest first. */
  targets(): string[] {
    return [...this.open.keys()];
  }

  /** After the request: an unknown outcome keeps the attempt open; a success or an answered refusal ends it. */
  settle(error: unknown, target: string): void {
    if (error !== undefined && outcomeUnknown(error)) return;
    this.forget(target);
  }

  /**
   * The server refused this body under the open key because another one was
   * booked: this one was not, and the others are what must be asked for.
   */
  refused(body: unknown, target: string): void {
    const open = this.open.get(target);
    if (!open) return;
    const text = IdempotencyKeeper.text(body);
    open.sent = open.sent.filter((s) => s.text !== text);
    open.reused = true;
    this.changed(false);
  }

  /**
   * One request per target at a time. A send of the same body (`text`; none: any body) made while
   * one runs is that press again and gets its outcome; another body waits for it to end, and is
   * never answered with the first one's outcome.
   */
  once<T>(target: string, run: () => Promise<T>, text?: string): Promise<T> {
    const r = this.running.get(target);
    if (r) {
      if (r.text === text) return r.done as Promise<T>;
      const next = () => this.once(target, run, text);
      return r.done.then(next, next);
    }
    const done: Promise<T> = run().finally(() => {
      if (this.running.get(target)?.done === done) this.running.delete(target);
    });
    this.running.set(target, { text, done });
    return done;
  }

  /** Told whenever an attempt opens or ends (the offline cashier warns about an unanswered sale). */
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private changed(told: boolean): void {
    const { store, lastingStore } = this;
    if (store || lastingStore) {
      const apart = lastingStore !== undefined;
      const lasting = apart ? [...this.open].filter(([t]) => this.lasting(t)) : [];
      const others = apart ? [...this.open].filter(([t]) => !this.lasting(t)) : [...this.open];
      // Nothing open is nothing kept: a forgotten body leaves no copy behind. The purchases first: one
      // moving there from the session's store is never in neither.
      const writes = [
        ...(lastingStore ? [() => lastingStore.write(keptText(lasting))] : []),
        ...(store ? [() => store.write(keptText(others))] : []),
      ];
      const write = () => writes.reduce<Promise<void>>((done, w) => done.then(w), Promise.resolve());
      this.saved = this.saved.then(write).then(
        () => true,
        () => false,
      );
    }
    if (!told) return;
    for (const listener of this.listeners) listener();
  }
}

/**
 * The open attempts as they are kept: each body by its text alone, and nothing counted in this
 * page load (its moves and other input), since the next start counts afresh.
 */
function keptText(open: readonly (readonly [string, Attempt])[]): string | null {
  if (open.length === 0) return null;
  const attempts = open.map(([target, a]) => [
    target,
    {
      key: a.key,
      sent: a.sent.map((s) => ({ text: s.text, shownAs: s.shownAs, since: s.since })),
      reused: a.reused,
      movesWhenSent: -1,
      fresh: a.fresh,
      owner: a.owner,
    },
  ]);
  return JSON.stringify(attempts);
}

/** The till's sale's target, as an earlier version of the page kept it; each purchase is `sale:` and its own id. */
export const SALE_TARGET = "sale";

export const isSaleTarget = (target: string) => target === SALE_TARGET || target.startsWith(`${SALE_TARGET}:`);

/** The page's keeper: an attempt outlives the dialog or screen that made it, a reload and a crash. */
export const pageKeeper = new IdempotencyKeeper(
  newUuid,
  userMoves,
  { read: () => readPageState(ATTEMPTS_KEY), write: (text) => writePageState(ATTEMPTS_KEY, text) },
  // The purchases the till owes their cashiers outlive every end of a session; the other attempts do not.
  { read: () => readPageState(PURCHASES_KEY), write: (text) => writePageState(PURCHASES_KEY, text) },
);
// Known before anything kept is read: a purchase is never written among the session's attempts.
pageKeeper.lasting = isSaleTarget;
userMoves.clear = () => pageKeeper.clear();
userMoves.otherInput = () => pageKeeper.otherInput();

/** No answer (a transport failure, status 0 or none) or a server fault (5xx): the request may have been carried out. */
export function outcomeUnknown(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return true;
  const status = (error as { status?: unknown }).status;
  return typeof status !== "number" || status === 0 || status >= 500;
}

/** The server refused another body under a key it already booked (also: an earlier body was learnt booked). */
export function keyReused(error: unknown): boolean {
  return isApiError(error) && error.code === "idempotency_key_reused";
}

/** What the server booked: its answer and the body it was booked with (not always the body last asked for). */
export interface Booked<B, T> {
  reply: T;
  body: B;
  /** The booked body is an earlier one than the body asked for now, which was not booked. */
  earlier: boolean;
  /** The booked body as its caller named it when it was sent. */
  shownAs?: string;
  /** Answered "a new one": the kept attempt, completed under its own key before this one. */
  before?: Booked<B, T>;
}

/**
 * An earlier body, whose reply was lost, was booked; the one asked for now was
 * not. Its message names the booked one, and the screens read their data again
 * as after any `idempotency_key_reused`.
 */
export class EarlierBooked<B = unknown, T = unknown> extends ApiError {
  constructor(readonly booked: Booked<B, T>) {
    super(409, "idempotency_key_reused", currentTexts().idem.booked(booked.shownAs ?? ""));
  }
}

/**
 * Sends `body` to `target` with its key and settles the attempt by the outcome.
 *
 * When the server says that another body was booked under the open key, nothing
 * new is sent before the page learns which: every body kept under that key is
 * sent again under it until one is answered (a booked body is answered with
 * its booked result and books nothing), and that answer is the outcome. Only
 * then does the next attempt get a new key. A replay left unanswered keeps the
 * attempt as it is, and the next attempt goes on learning.
 *
 * A body equal to one kept under the open attempt, sent after the user moved
 * on, is asked about (also after a refusal under that key): "the same request
 * again" goes under the open key; "a new one" first completes the kept body
 * under its key (which books or replays it, told as itself), then sends this
 * one under a new key. That answer is kept with the attempt: a send that fails
 * on the way leaves it to the next one, whatever its body.
 *
 * `earlierFirst`: a kept body found booked on the way to "a new one" is the
 * outcome itself (`earlier`), shown as itself, and nothing new is sent: the
 * user, who now sees it, presses again for the new one.
 */
export function sendOnceBooked<B, T>(
  target: string,
  body: B,
  send: (key: string, body: B) => Promise<T>,
  describe?: Describe<B>,
  keeper: IdempotencyKeeper = pageKeeper,
  earlierFirst = false,
): Promise<Booked<B, T>> {
  const text = IdempotencyKeeper.text(body);
  return keeper.once(
    target,
    async () => {
      await keeper.ready();
      const { ask, other } = keeper.user;
      const asked = keeper.attempt(target);
      // This very body, kept under the open attempt.
      const sentBefore = asked?.sent.find((s) => s.text === text);
      if (ask && sentBefore && !asked?.fresh && keeper.sentBeforeMovingOn(body, target)) {
        // Other input since it was sent suggests "a new one".
        const suggestNew = sentBefore.other !== other;
        const same = await ask(describe ? describe(body, currentTexts()) : "", suggestNew);
        if (!same) keeper.answered(target);
      }
      let before: Booked<B, T> | undefined;
      const open = keeper.attempt(target);
      if (open?.fresh) {
        const earlier = sentBefore ?? open.sent.at(-1);
        // An answered refusal of the kept body ends it too; only an unknown outcome stops the new one.
        if (earlier) {
          before = await findWhatWasBooked(target, earlier.body as B, send, keeper).catch((e) => {
            if (outcomeUnknown(e)) throw e;
            return undefined;
          });
        }
        keeper.forget(target);
        if (before && earlierFirst) return { ...before, earlier: true };
        if (before) keeper.user.told?.(before.shownAs ?? "");
      }
      const booked = await findWhatWasBooked(target, body, send, keeper, describe);
      return before ? { ...booked, before } : booked;
    },
    text,
  );
}

async function findWhatWasBooked<B, T>(
  target: string,
  body: B,
  send: (key: string, body: B) => Promise<T>,
  keeper: IdempotencyKeeper,
  describe?: Describe<B>,
): Promise<Booked<B, T>> {
  const asked = IdempotencyKeeper.text(body);
  let refusal: unknown = null;
  if (!keeper.attempt(target)?.reused) keeper.keyFor(body, target, describe?.(body, currentTexts()));
  for (;;) {
    const open = keeper.attempt(target);
    // While what was booked is not known, the body asked for now waits.
    const next = open?.reused ? open.sent[0] : (open?.sent.find((s) => s.text === asked) ?? { text: asked, body });
    if (!open || !next) {
      // Every body kept was refused (a server that no longer holds the booked one, say): nothing
      // tells what was booked, so the refusal is shown and the screens read their data again.
      keeper.forget(target);
      throw refusal ?? new ApiError(422, "idempotency_key_reused", "idempotency_key_reused");
    }
    const sent = next.body as B;
    try {
      // The attempt is kept where it outlives a crash before its request leaves.
      await keeper.kept();
      const reply = await send(open.key, sent);
      keeper.forget(target);
      return { reply, body: sent, earlier: next.text !== asked, shownAs: next.shownAs };
    } catch (e) {
      if (!keyReused(e)) {
        keeper.settle(e, target);
        throw e;
      }
      keeper.refused(sent, target);
      refusal = e;
    }
  }
}

/**
 * `sendOnceBooked` for a caller that shows only its own body's answer: an
 * earlier body learnt booked is thrown as `EarlierBooked`, named by `describe`.
 */
export async function sendOnce<B, T>(
  target: string,
  body: B,
  send: (key: string, body: B) => Promise<T>,
  describe?: Describe<B>,
  keeper: IdempotencyKeeper = pageKeeper,
): Promise<T> {
  const booked = await sendOnceBooked(target, body, send, describe, keeper);
  if (booked.earlier) throw new EarlierBooked(booked);
  return booked.reply;
}
