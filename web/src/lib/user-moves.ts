/*
 * What the page's keeper of idempotency keys hears from the screens, kept apart from it so that
 * every dialog can tell it without loading it: the user's moves (a dialog closed, a screen left),
 * other input since (another request, a cart emptied) and the page's one question before the same
 * request goes out again.
 */
import { useEffect, useRef } from "react";

export interface UserMoves {
  moves: number;
  /** Counts other input: each request sent, each cart or list of new lines emptied. */
  other: number;
  /**
   * "The same request again" (true) or "a new one" (false); `suggestNew`: the user has moved on with
   * other input since, and "a new one" is the suggested answer; `purchase`: asked in the till's words, of a
   * purchase. Absent: a body sent again is a retry.
   */
  ask?: (what: string, suggestNew: boolean, purchase?: boolean) => Promise<boolean>;
  /**
   * Lines of a purchase the cashier has not seen through are in the cart: true keeps them (a new
   * purchase), false takes them out ("that was it"), null: closed unanswered (nothing is paid).
   */
  askHeld?: (what: string) => Promise<boolean | null>;
  /** An earlier request, completed before the new one the user asked for, told as itself. */
  told?: (what: string) => void;
  /** The page's keeper lets go of its open attempts. */
  clear?: () => void;
  /** Other input came: the page's keeper marks what it holds as moved on from. */
  otherInput?: () => void;
}

export const userMoves: UserMoves = { moves: 0, other: 0 };

/** The key the open attempts are kept under across a reload and a restart of the till, for the session they were made in. */
export const ATTEMPTS_KEY = "zaviv.attempts";

/** The key the till's kept purchases are kept under, each with its owner: they outlive every end of a session. */
export const PURCHASES_KEY = "zaviv.owed.purchases";

/** The session or the shift is over: its open attempts are not asked about in the next one, and are no longer kept. */
export function forgetAttempts(): void {
  if (userMoves.clear) return userMoves.clear();
  void import("./desktop/page-state").then((m) => m.writePageState(ATTEMPTS_KEY, null)).catch(() => undefined);
}

/** A screen's input (the cart, a tab's new lines) emptied: what is sent after it is other input. */
export function useEmptied(count: number): void {
  const had = useRef(count);
  useEffect(() => {
    if (had.current > 0 && count === 0) {
      userMoves.other++;
      userMoves.otherInput?.();
    }
    had.current = count;
  }, [count]);
}
