/* Sending a request that creates something once under its key, and learning what an earlier send booked. */
import { ApiError, isApiError } from "./errors";
import { currentTexts } from "../i18n";
import { IdempotencyKeeper, outcomeUnknown, pageKeeper } from "./idempotency";
import type { Describe } from "./kept-attempts";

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
