/*
 * The Idempotency-Key of a request that creates something: the same key while
 * the same body is sent again, a new key for any other body, and none kept once
 * the server has refused the request.
 */
import { ApiError } from "./errors";
import { newUuid } from "./client";

export interface KeptAttempt {
  text: string;
  key: string;
}

/** The attempt for this body text: the kept one when the text is the same, else a new key. */
export function attemptFor(kept: KeptAttempt | null, text: string, newKey: () => string = newUuid): KeptAttempt {
  return kept !== null && kept.text === text ? kept : { text, key: newKey() };
}

/**
 * Whether a failed attempt keeps its key. A lost connection or a server fault
 * (5xx) leaves open whether the request was carried out, so a second try must
 * be recognised by the server; a refusal (4xx) carried nothing out.
 */
export function keepsKey(error: unknown): boolean {
  if (!(error instanceof ApiError)) return true;
  return error.status === 0 || error.status >= 500;
}

/** Holds the attempt of one form or dialog; `key(body)` before sending, `failed(e)` or `done()` after. */
export class IdempotencyKeeper {
  private kept: KeptAttempt | null = null;
  constructor(private readonly newKey: () => string = newUuid) {}

  key(body: unknown): string {
    this.kept = attemptFor(this.kept, JSON.stringify(body), this.newKey);
    return this.kept.key;
  }

  failed(error: unknown): void {
    if (!keepsKey(error)) this.kept = null;
  }

  done(): void {
    this.kept = null;
  }
}
