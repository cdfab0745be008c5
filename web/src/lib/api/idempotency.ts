/* The one rule for the Idempotency-Key of every request that creates something on the server. */
import { useState } from "react";
import { newUuid } from "./client";

/** The attempt being made: the exact text it was keyed for, and its key. */
export interface Attempt {
  text: string;
  key: string;
}

/**
 * Keeps one key while the same body is sent again: a body sent again after a
 * lost reply reuses its key, so the server answers the first attempt instead of
 * booking a second one. Any other body (going back to an earlier one included)
 * gets a new key, so the server never refuses a key reused with another body.
 * A success ends the attempt: the same body sent afterwards is a new request.
 */
export class IdempotencyKeeper {
  private kept: Attempt | null;

  constructor(
    private readonly newKey: () => string = newUuid,
    kept: Attempt | null = null,
  ) {
    this.kept = kept;
  }

  /** The text that identifies an attempt: the target (an order, a job) and the JSON body, keys in their order. */
  static text(body: unknown, target = ""): string {
    return target + JSON.stringify(body ?? null);
  }

  /** The key to send this body (for this target) with. */
  keyFor(body: unknown, target = ""): string {
    const text = IdempotencyKeeper.text(body, target);
    if (this.kept === null || this.kept.text !== text) this.kept = { text, key: this.newKey() };
    return this.kept.key;
  }

  /** The attempt still open, if any (a screen may carry it over to its next life). */
  get attempt(): Attempt | null {
    return this.kept;
  }

  /** After a success: the next request is a new one, even with the same body. */
  forget(): void {
    this.kept = null;
  }

  /**
   * After the request: only a transport failure (no status, or status 0) keeps the key for a retry;
   * a success or an error the server answered ends the attempt.
   */
  settle(error?: unknown): void {
    if (error !== undefined && transportFailure(error)) return;
    this.kept = null;
  }
}

function transportFailure(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return true;
  const status = (error as { status?: unknown }).status;
  return typeof status !== "number" || status === 0;
}

/** One keeper for the lifetime of the component (a screen, a dialog, a form). */
export function useIdempotencyKeeper(kept: Attempt | null = null): IdempotencyKeeper {
  const [keeper] = useState(() => new IdempotencyKeeper(newUuid, kept));
  return keeper;
}

/** Sends `body` with its key and settles the attempt by the outcome; the promise answers as `send` does. */
export async function sendOnce<T>(
  keeper: IdempotencyKeeper,
  body: unknown,
  send: (key: string) => Promise<T>,
  target = "",
): Promise<T> {
  const key = keeper.keyFor(body, target);
  try {
    const reply = await send(key);
    keeper.settle();
    return reply;
  } catch (e) {
    keeper.settle(e);
    throw e;
  }
}
