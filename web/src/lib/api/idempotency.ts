/* The one rule for the Idempotency-Key of every request that creates something on the server. */
import { ApiError, isApiError } from "./errors";
import { newUuid } from "./client";

/** A body sent under an open key: its exact JSON text, as the server compares it, and the body itself. */
export interface SentBody {
  text: string;
  body: unknown;
}

/** An attempt whose outcome is not known: its key and every body sent under it that may have been booked. */
export interface Attempt {
  key: string;
  sent: SentBody[];
  /** The server refused another body under this key: one of `sent` was booked, and which must be learnt first. */
  reused: boolean;
}

/**
 * The open attempts of the page's requests that create something, per target
 * (the sale, this receipt's return, this product's stock, this shift's cash,
 * this tab's lines: each caller names its own).
 *
 * While the outcome of an attempt is unknown (it runs, no answer came, the
 * transport failed, the server failed with a 5xx), the next attempt at the same
 * target carries the same key whatever its body, from whichever dialog or
 * screen: had the first one been booked, the server answers it again, or
 * refuses another body with `idempotency_key_reused`, and never books a second
 * time. The keeper lives as long as the page, so closing a dialog or leaving a
 * screen does not end an attempt. An answered outcome (a success, or a refusal:
 * a 4xx) ends the attempt, and the next one gets a new key.
 */
export class IdempotencyKeeper {
  private readonly open = new Map<string, Attempt>();
  private readonly listeners = new Set<() => void>();

  constructor(private readonly newKey: () => string = newUuid) {}

  /** The text the server compares: the JSON body, keys in their order. */
  static text(body: unknown): string {
    return JSON.stringify(body ?? null);
  }

  /** The key to send this body to this target with; the attempt stays open, with this body among its own, until it is settled. */
  keyFor(body: unknown, target: string): string {
    const text = IdempotencyKeeper.text(body);
    const open = this.open.get(target);
    if (open) {
      if (!open.sent.some((s) => s.text === text)) open.sent.push({ text, body });
      return open.key;
    }
    const key = this.newKey();
    this.open.set(target, { key, sent: [{ text, body }], reused: false });
    this.changed();
    return key;
  }

  /** The target's attempt whose outcome is unknown, if any. */
  attempt(target: string): Readonly<Attempt> | null {
    return this.open.get(target) ?? null;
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

  /** Told whenever an attempt opens or ends (the offline cashier warns about an unanswered sale). */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of this.listeners) listener();
  }
}

/** The page's keeper: an attempt outlives the dialog or screen that made it. */
export const pageKeeper = new IdempotencyKeeper();

/** No answer (a transport failure, status 0 or none) or a server fault (5xx): the request may have been carried out. */
export function outcomeUnknown(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return true;
  const status = (error as { status?: unknown }).status;
  return typeof status !== "number" || status === 0 || status >= 500;
}

/** The server refused another body under a key it already booked. */
export function keyReused(error: unknown): boolean {
  return isApiError(error) && error.code === "idempotency_key_reused";
}

/** What the server booked: its answer and the body it was booked with (not always the body last asked for). */
export interface Booked<B, T> {
  reply: T;
  body: B;
  /** The booked body is another one than the body asked for now. */
  earlier: boolean;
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
 */
export async function sendOnceBooked<B, T>(
  target: string,
  body: B,
  send: (key: string, body: B) => Promise<T>,
  keeper: IdempotencyKeeper = pageKeeper,
): Promise<Booked<B, T>> {
  const asked = IdempotencyKeeper.text(body);
  let refusal: unknown = null;
  if (!keeper.attempt(target)?.reused) keeper.keyFor(body, target);
  for (;;) {
    const open = keeper.attempt(target);
    // While what was booked is not known, the body asked for now waits.
    const next = open?.reused ? open.sent[0] : { text: asked, body };
    if (!open || !next) {
      // Every body kept was refused (a server that no longer holds the booked one, say): nothing
      // tells what was booked, so the refusal is shown and the screens read their data again.
      // (An attempt that learns is never left without bodies: the refusal is always at hand here.)
      keeper.forget(target);
      throw refusal ?? new ApiError(422, "idempotency_key_reused", "idempotency_key_reused");
    }
    const sent = next.body as B;
    try {
      const reply = await send(open.key, sent);
      keeper.forget(target);
      return { reply, body: sent, earlier: next.text !== asked };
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

/** `sendOnceBooked` for a caller that shows the answer alike whichever body it was booked with. */
export async function sendOnce<B, T>(
  target: string,
  body: B,
  send: (key: string, body: B) => Promise<T>,
  keeper: IdempotencyKeeper = pageKeeper,
): Promise<T> {
  return (await sendOnceBooked(target, body, send, keeper)).reply;
}
