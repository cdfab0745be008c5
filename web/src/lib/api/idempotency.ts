/* The one rule for the Idempotency-Key of every request that creates something on the server. */
import { useState } from "react";
import { isApiError } from "./errors";
import { newUuid } from "./client";

/** An attempt whose outcome is not known: the text it was last sent with, and its key. */
export interface Attempt {
  text: string;
  key: string;
}

/**
 * The keys of one screen's or dialog's requests that create something, per
 * target (an order, a shift; "" for none).
 *
 * While the outcome of an attempt is unknown (it runs, no answer came, the
 * transport failed, the server failed with a 5xx), the next attempt at the same
 * target carries the same key whatever its body: had the first one been booked,
 * the server answers it again, or refuses another body with
 * `idempotency_key_reused`, and never books a second time. An answered outcome
 * (a success, or a refusal: a 4xx) ends the attempt, and the next one gets a new key.
 */
export class IdempotencyKeeper {
  private readonly open = new Map<string, Attempt>();

  /**
   * `carried`: an unanswered attempt of an earlier life of the screen. It is
   * another screen's attempt, so it serves only a body of exactly its text.
   */
  constructor(
    private readonly newKey: () => string = newUuid,
    private carried: Attempt | null = null,
  ) {}

  /** The text that identifies an attempt: the target (an order, a job) and the JSON body, keys in their order. */
  static text(body: unknown, target = ""): string {
    return target + JSON.stringify(body ?? null);
  }

  /** The key to send this body to this target with; the attempt stays open until it is settled. */
  keyFor(body: unknown, target = ""): string {
    const text = IdempotencyKeeper.text(body, target);
    const open = this.open.get(target);
    let key: string;
    if (open) key = open.key;
    else if (target === "" && this.carried?.text === text) key = this.carried.key;
    else key = this.newKey();
    if (target === "") this.carried = null;
    this.open.set(target, { text, key });
    return key;
  }

  /** The untargeted attempt whose outcome is unknown, if any (a screen may carry it over to its next life). */
  get attempt(): Attempt | null {
    return this.open.get("") ?? this.carried;
  }

  /** After a success: the next request is a new one, even with the same body. */
  forget(target = ""): void {
    this.open.delete(target);
    if (target === "") this.carried = null;
  }

  /** After the request: an unknown outcome keeps the attempt open; a success or an answered refusal ends it. */
  settle(error?: unknown, target = ""): void {
    if (error !== undefined && outcomeUnknown(error)) return;
    this.forget(target);
  }
}

/** No answer (a transport failure, status 0 or none) or a server fault (5xx): the request may have been carried out. */
export function outcomeUnknown(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return true;
  const status = (error as { status?: unknown }).status;
  return typeof status !== "number" || status === 0 || status >= 500;
}

/**
 * The server refused another body under a key it already booked: what the
 * screen shows must be read again, so the user sees what was booked.
 */
export function keyReused(error: unknown): boolean {
  return isApiError(error) && error.code === "idempotency_key_reused";
}

/** One keeper for the lifetime of the component (a screen, a dialog, a form). */
export function useIdempotencyKeeper(carried: Attempt | null = null): IdempotencyKeeper {
  const [keeper] = useState(() => new IdempotencyKeeper(newUuid, carried));
  return keeper;
}

/** Sends `body` to `target` with its key and settles the attempt by the outcome; the promise answers as `send` does. */
export async function sendOnce<T>(
  keeper: IdempotencyKeeper,
  body: unknown,
  send: (key: string) => Promise<T>,
  target = "",
): Promise<T> {
  const key = keeper.keyFor(body, target);
  try {
    const reply = await send(key);
    keeper.settle(undefined, target);
    return reply;
  } catch (e) {
    keeper.settle(e, target);
    throw e;
  }
}
