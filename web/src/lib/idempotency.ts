/* The one rule for the key of every request that creates something on the server. */
import { useState } from "react";
import { newUuid } from "./api/client";

/**
 * Keys by the exact text of what is sent. The body sent again after a lost
 * reply reuses its key, so the server answers the first attempt instead of
 * booking a second one; any other body gets a new key, so the server never
 * refuses a key reused with another body. Only the last attempt is kept: an
 * older body sent again later is a new request. A success, or an error the
 * server answered, ends the attempt.
 */
export class IdempotencyKeeper {
  private last: { text: string; key: string } | null = null;

  /** `carried` is an attempt left unanswered by an earlier screen, to be sent again with its key. */
  constructor(
    private readonly newKey: () => string = newUuid,
    carried?: { text: string; key: string } | null,
  ) {
    if (carried) this.last = { text: carried.text, key: carried.key };
  }

  /** The text that identifies an attempt: the target (an order, a job) and the JSON body. */
  static text(body: unknown, target = ""): string {
    return target + JSON.stringify(body);
  }

  /** The key to send this attempt with. */
  keyFor(text: string): string {
    if (this.last === null || this.last.text !== text) this.last = { text, key: this.newKey() };
    return this.last.key;
  }

  /** The key kept for this text after a transport failure, if any. */
  kept(text: string): string | undefined {
    return this.last?.text === text ? this.last.key : undefined;
  }

  /** After the request: only a transport failure (no status, or status 0) keeps the key for a retry. */
  settle(text: string, error?: unknown): void {
    if (error !== undefined && transportFailure(error)) return;
    if (this.last?.text === text) this.last = null;
  }
}

function transportFailure(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return true;
  const status = (error as { status?: unknown }).status;
  return typeof status !== "number" || status === 0;
}

/** One keeper for the lifetime of the component (a screen or an open dialog). */
export function useIdempotencyKeeper(carried?: { text: string; key: string } | null): IdempotencyKeeper {
  const [keeper] = useState(() => new IdempotencyKeeper(newUuid, carried));
  return keeper;
}

/**
 * Sends `body` with its key and settles the attempt by the outcome; the
 * promise answers as `send` does.
 */
export async function sendOnce<T>(
  keeper: IdempotencyKeeper,
  body: unknown,
  send: (key: string) => Promise<T>,
  target = "",
): Promise<T> {
  const text = IdempotencyKeeper.text(body, target);
  const key = keeper.keyFor(text);
  try {
    const reply = await send(key);
    keeper.settle(text);
    return reply;
  } catch (e) {
    keeper.settle(text, e);
    throw e;
  }
}
