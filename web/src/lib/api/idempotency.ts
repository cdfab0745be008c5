import { useRef } from "react";
import { newUuid } from "./client";

/**
 * Keeps one Idempotency-Key while the same body is sent again (a retry after a
 * lost answer must not create a second record) and takes a new one for a new body.
 */
export function idempotencyKeeper(makeKey: () => string = newUuid) {
  let last: { body: string; key: string } | null = null;
  return {
    keyFor(body: unknown): string {
      const text = JSON.stringify(body ?? null);
      if (!last || last.body !== text) last = { body: text, key: makeKey() };
      return last.key;
    },
    /** After a success the next request is a new one, even with the same body. */
    forget(): void {
      last = null;
    },
  };
}

export type IdempotencyKeeper = ReturnType<typeof idempotencyKeeper>;

/** One keeper for the lifetime of the component (a dialog, a form). */
export function useIdempotencyKeeper(): IdempotencyKeeper {
  const ref = useRef<IdempotencyKeeper | null>(null);
  ref.current ??= idempotencyKeeper();
  return ref.current;
}
