/* The open attempts as the page keeps them across a reload and a crash: their shape, and reading and writing their text. */
import type { Dict } from "../i18n";

/** A body sent under an open key: its exact JSON text, as the server compares it, and the body itself. */
export interface SentBody {
  text: string;
  body: unknown;
  /** The body as its caller named it to the user when it was sent. */
  shownAs?: string;
  /** The user's other input counted when it was last sent: more since is moving on. */
  other?: number;
  /** Other input came since it was sent (a cart emptied): kept with it across a reload. */
  since?: boolean;
}

/** How a caller names a body of its target to the user: the amount, the lines, the name. */
export type Describe<B = never> = (body: B, t: Dict) => string;

/**
 * Whom a lasting attempt (a purchase handed over) belongs to: the cashier who confirmed it (`user`, as the
 * session names them, with `name` to tell others whose it is), the shift it was made in, and the shop the
 * till was paired with. Only that cashier's session, at that shop, completes it. An attempt an earlier
 * version kept has no owner until the session whose open shift it names takes it.
 */
export interface Owner {
  user: string;
  name: string;
  shop: string;
  shift?: string;
}

/** An attempt whose outcome is not known: its key and every body sent under it that may have been booked. */
export interface Attempt {
  key: string;
  sent: SentBody[];
  /** The server refused another body under this key: one of `sent` was booked, and which must be learnt first. */
  reused: boolean;
  /** The page's moves (a dialog closed, a screen left) counted when it was last sent. */
  movesWhenSent: number;
  /**
   * The user answered "a new one" (not "the same request again"): the kept body is completed under
   * this key before anything else goes. Kept under this name across a restart.
   */
  fresh?: boolean;
  /** A lasting attempt's owner. */
  owner?: Owner;
}

/** Where a keeper keeps its open attempts across a reload and a crash: their text, null when none is open. */
export interface AttemptStore {
  /** Rejects when the store could not be read: what it keeps is then not known, never taken for nothing. */
  read(): Promise<string | null>;
  /** Resolves once the text is kept where it outlives a crash. */
  write(text: string | null): Promise<void>;
}

/**
 * The most purchases the till keeps unanswered: the next purchase is refused before it is sent, and
 * the cashier told why, rather than kept where a bound of the page state would drop it.
 */
export const MAX_KEPT_PURCHASES = 64;

/** More than this many attempts, or bodies in one, is no state the page made (well above what it writes). */
const MAX_KEPT = 1024;

/** Why one more kept purchase would not fit: too many kept, or their text over the page state's bound for one value. */
export type KeptFull = "count" | "bytes";

/**
 * Whether `next` can be kept beside the purchases `kept` holds, within `maxBytes` of kept text (UTF-8):
 * null when it fits, else why not. Checked before the purchase is sent: one that could not be kept
 * would be lost to the next crash, or drop another on the next write.
 */
export function keptFull(kept: readonly (readonly [string, Attempt])[], next: readonly [string, Attempt], maxBytes: number): KeptFull | null {
  if (kept.length >= MAX_KEPT_PURCHASES) return "count";
  const text = keptText([...kept, next]) ?? "";
  if (text.length * 3 <= maxBytes) return null;
  return new TextEncoder().encode(text).length > maxBytes ? "bytes" : null;
}

const isText = (v: unknown, max = Infinity): v is string => typeof v === "string" && v.length > 0 && v.length <= max;

/** A kept owner, or undefined for one that does not fit (then nobody completes it until its shift's cashier takes it). */
export function readOwner(kept: unknown): Owner | undefined {
  const o = kept as Partial<Owner> | null | undefined;
  if (!isText(o?.user, 200) || typeof o.name !== "string" || o.name.length > 200 || !isText(o.shop, 200)) return undefined;
  if (o.shift !== undefined && !isText(o.shift, 200)) return undefined;
  const owner: Owner = { user: o.user, name: o.name, shop: o.shop };
  if (o.shift !== undefined) owner.shift = o.shift;
  return owner;
}

/** A body kept in the text of the open attempts, as sent with `other` input counted; null when it is none this page sent. */
function readSentBody(kept: unknown, other: number): SentBody | null {
  const s = kept as Partial<SentBody> | null | undefined;
  if (!isText(s?.text) || (s.shownAs !== undefined && typeof s.shownAs !== "string")) return null;
  let body: unknown;
  try {
    body = JSON.parse(s.text);
  } catch {
    return null;
  }
  const sent: SentBody = { text: s.text, body, shownAs: s.shownAs, other };
  if (s.since === true) sent.since = true;
  return sent;
}

/**
 * The attempts kept in `text`, each checked for the shape this page writes: what does not fit is
 * dropped (and counted), never taken into memory, so a damaged or foreign value cannot stop a sale.
 */
export function readKeptAttempts(text: string | null, other: number): { kept: [string, Attempt][]; dropped: number } {
  const kept: [string, Attempt][] = [];
  let entries: unknown;
  try {
    entries = text === null ? [] : JSON.parse(text);
  } catch {
    return { kept, dropped: 1 };
  }
  if (!Array.isArray(entries)) return { kept, dropped: 1 };
  for (const entry of entries.slice(0, MAX_KEPT)) {
    const [target, a] = Array.isArray(entry) ? entry : [];
    const given: unknown[] = Array.isArray(a?.sent) ? a.sent.slice(0, MAX_KEPT) : [];
    const sent: SentBody[] = [];
    for (const s of given) {
      const body = readSentBody(s, other);
      if (body) sent.push(body);
    }
    const fits = isText(target, 200) && isText(a?.key, 200) && sent.length > 0 && sent.length === a.sent.length && typeof a.reused === "boolean";
    if (!fits) continue;
    // Kept before this start (with `movesWhenSent` -1): whatever comes next is not a retry in the same place.
    const attempt: Attempt = { key: a.key, sent, reused: a.reused, movesWhenSent: -1 };
    if (a.fresh === true) attempt.fresh = true;
    const owner = readOwner(a.owner);
    if (owner) attempt.owner = owner;
    kept.push([target, attempt]);
  }
  return { kept, dropped: entries.length - kept.length };
}

/**
 * The open attempts as they are kept: each body by its text alone, and nothing counted in this
 * page load (its moves and other input), since the next start counts afresh.
 */
export function keptText(open: readonly (readonly [string, Attempt])[]): string | null {
  if (open.length === 0) return null;
  const attempts = open.map(([target, a]) => [
    target,
    {
      key: a.key,
      sent: a.sent.map((s) => ({ text: s.text, shownAs: s.shownAs, since: s.since })),
      reused: a.reused,
      movesWhenSent: -1,
      fresh: a.fresh,
      owner: a.owner,
    },
  ]);
  return JSON.stringify(attempts);
}
