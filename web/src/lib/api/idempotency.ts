/* The one rule for the Idempotency-Key of every request that creates something on the server: the keeper of the open attempts. */
import { newUuid } from "./client";
import { ATTEMPTS_KEY, PURCHASES_KEY, userMoves, type UserMoves } from "../user-moves";
import { readPageStateOrFail, rereadDelay, writePageState } from "../desktop/page-state";
import { keptText, readKeptAttempts, type Attempt, type AttemptStore, type Owner } from "./kept-attempts";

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
    // A store whose read failed is read again until it answers: what it keeps may be a purchase to
    // complete, and its writes are refused until then. The till goes on meanwhile with what it knows.
    const read = (s?: AttemptStore) =>
      s
        ? s.read().catch(() => {
            this.unread.add(s);
            this.readAgainLater(s, 1);
            return null;
          })
        : Promise.resolve(null);
    this.loaded = store || lastingStore ? Promise.all([read(lastingStore), read(store)]).then(([l, o]) => this.load(l, o)) : Promise.resolve();
  }

  // Stores whose read failed and has not been read again since: a write to one would land over what it
  // keeps (the core refuses it anyway), and one queued before the read again succeeds would land after it.
  private readonly unread = new Set<AttemptStore>();

  private readAgainLater(s: AttemptStore, failures: number): void {
    setTimeout(() => {
      void this.loaded.then(() =>
        s.read().then(
          (text) => {
            this.unread.delete(s);
            const lasting = s === this.lastingStore;
            this.load(lasting ? text : null, lasting ? null : text);
            // Written whatever it held: the failed read left what the till keeps told as not kept.
            this.changed(true);
          },
          () => this.readAgainLater(s, failures + 1),
        ),
      );
    }, rereadDelay(failures));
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
      const writeTo = (s: AttemptStore, text: string | null) => () =>
        this.unread.has(s) ? Promise.reject(new Error("what it keeps is not read yet")) : s.write(text);
      const writes = [
        ...(lastingStore ? [writeTo(lastingStore, keptText(lasting))] : []),
        ...(store ? [writeTo(store, keptText(others))] : []),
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

/** The till's sale's target, as an earlier version of the page kept it; each purchase is `sale:` and its own id. */
export const SALE_TARGET = "sale";

export const isSaleTarget = (target: string) => target === SALE_TARGET || target.startsWith(`${SALE_TARGET}:`);

/** The page's keeper: an attempt outlives the dialog or screen that made it, a reload and a crash. */
export const pageKeeper = new IdempotencyKeeper(
  newUuid,
  userMoves,
  { read: () => readPageStateOrFail(ATTEMPTS_KEY), write: (text) => writePageState(ATTEMPTS_KEY, text) },
  // The purchases the till owes their cashiers outlive every end of a session; the other attempts do not.
  { read: () => readPageStateOrFail(PURCHASES_KEY), write: (text) => writePageState(PURCHASES_KEY, text) },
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
