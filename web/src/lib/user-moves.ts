/*
 * What the page's keeper of idempotency keys hears from the screens, kept apart from it so that
 * every dialog can tell it without loading it: the user's moves (a dialog closed, a screen left)
 * and the page's one question before the same request goes out again.
 */
export interface UserSide {
  moves: number;
  /** "The same request again" (true) or "a new one" (false); absent: a body sent again is a retry. */
  ask?: (what: string) => Promise<boolean>;
}

export const userSide: UserSide = { moves: 0 };
