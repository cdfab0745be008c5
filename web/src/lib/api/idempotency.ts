/* The one rule for the Idempotency-Key of every request that creates something on the server. */
import { ApiError, isApiError } from "./errors";
import { newUuid } from "./client";
import { currentTexts, type Dict } from "../i18n";
import { userSide, type UserSide } from "../user-moves";

/** A body sent under an open key: its exact JSON text, as the server compares it, and the body itself. */
export interface SentBody {
  text: string;
  body: unknown;
  /** The body as its caller named it to the user when it was sent. */
  what?: string;
}

/** How a caller names a body of its target to the user: the amount, the lines, the name. */
export type Describe<B = never> = (body: B, t: Dict) => string;

/** An attempt whose outcome is not known: its key and every body sent under it that may have been booked. */
export interface Attempt {
  key: string;
  sent: SentBody[];
  /** The server refused another body under this key: one of `sent` was booked, and which must be learnt first. */
  reused: boolean;
  /** The page's moves (a dialog closed, a screen left) counted when it was last sent. */
  seen: number;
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
 * user has moved on (a dialog closed, a screen left), the user is asked.
 * A request still running takes no second one to its target: the second press
 * gets the first one's outcome. An answered outcome (a success, or a refusal: a
 * 4xx) ends the attempt, and the next one gets a new key.
 */
export class IdempotencyKeeper {
  private readonly open = new Map<string, Attempt>();
  private readonly running = new Map<string, Promise<unknown>>();
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly newKey: () => string = newUuid,
    readonly user: UserSide = { moves: 0 },
  ) {}

  /** The text the server compares: the JSON body, keys in their order. */
  static text(body: unknown): string {
    return JSON.stringify(body ?? null);
  }

  /** The key to send this body to this target with; the attempt stays open, with this body among its own, until it is settled. */
  keyFor(body: unknown, target: string, what?: string): string {
    const text = IdempotencyKeeper.text(body);
    let open = this.open.get(target);
    if (!open) {
      this.open.set(target, (open = { key: this.newKey(), sent: [], reused: false, seen: this.user.moves }));
      this.changed();
    }
    if (!open.sent.some((s) => s.text === text)) open.sent.push({ text, body, what });
    open.seen = this.user.moves;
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
  again(body: unknown, target: string): boolean {
    const a = this.open.get(target);
    const text = IdempotencyKeeper.text(body);
    return !!a && !a.reused && a.seen !== this.user.moves && a.sent.some((s) => s.text === text);
  }

  /** After an answer: the next request is a new one, even with the same body. */
  forget(target: string): void {
    if (this.open.delete(target)) this.changed();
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
  }

  /** One request per target at a time: a send made while one runs is answered with that one's outcome. */
  once<T>(target: string, run: () => Promise<T>): Promise<T> {
    const running = this.running.get(target);
    if (running) return running as Promise<T>;
    const p = run().finally(() => this.running.delete(target));
    this.running.set(target, p);
    return p;
  }

  /** Told whenever an attempt opens or ends (the offline cashier warns about an unanswered sale). */
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private changed(): void {
    for (const listener of this.listeners) listener();
  }
}

/** The page's keeper: an attempt outlives the dialog or screen that made it. */
export const pageKeeper = new IdempotencyKeeper(newUuid, userSide);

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
  what?: string;
}

/**
 * An earlier body, whose reply was lost, was booked; the one asked for now was
 * not. Its message names the booked one, and the screens read their data again
 * as after any `idempotency_key_reused`.
 */
export class EarlierBooked<B = unknown, T = unknown> extends ApiError {
  constructor(readonly booked: Booked<B, T>) {
    super(409, "idempotency_key_reused", currentTexts().idem.booked(booked.what ?? ""));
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
 * on, is asked about: "the same request again" goes under the open key; "a new
 * one" first sends the kept body again under its key (which completes or
 * replays it), then this one under a new key.
 */
export function sendOnceBooked<B, T>(
  target: string,
  body: B,
  send: (key: string, body: B) => Promise<T>,
  describe?: Describe<B>,
  keeper: IdempotencyKeeper = pageKeeper,
): Promise<Booked<B, T>> {
  return keeper.once(target, async () => {
    const ask = keeper.user.ask;
    if (ask && keeper.again(body, target) && !(await ask(describe ? describe(body, currentTexts()) : ""))) {
      // An answered refusal of the kept body ends it too; only an unknown outcome stops the new one.
      await learn(target, body, send, keeper).catch((e) => {
        if (outcomeUnknown(e)) throw e;
      });
      keeper.forget(target);
    }
    return learn(target, body, send, keeper, describe);
  });
}

async function learn<B, T>(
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
    const next = open?.reused ? open.sent[0] : { text: asked, body };
    if (!open || !next) {
      // Every body kept was refused (a server that no longer holds the booked one, say): nothing
      // tells what was booked, so the refusal is shown and the screens read their data again.
      keeper.forget(target);
      throw refusal ?? new ApiError(422, "idempotency_key_reused", "idempotency_key_reused");
    }
    const sent = next.body as B;
    try {
      const reply = await send(open.key, sent);
      keeper.forget(target);
      return { reply, body: sent, earlier: next.text !== asked, what: next.what };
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
