/** Whole minutes from `iso` to `now`, rounded down; a clock behind the server's never gives a negative age. */
export function minutesSince(iso: string | null | undefined, now: number = Date.now()): number {
  const at = Date.parse(String(iso ?? ""));
  if (!Number.isFinite(at)) return 0;
  return Math.max(0, Math.floor((now - at) / 60_000));
}
