/**
 * The "next" address after sign-in, honoured only when it is a path of this
 * application: one leading "/", no "\" and no control characters, so that a
 * crafted link cannot send a freshly signed-in user to another site.
 */
export function safeNextPath(next: string | null | undefined): string | null {
  if (typeof next !== "string" || next === "") return null;
  if (!next.startsWith("/") || next.startsWith("//")) return null;
  if (next.includes("\\")) return null;
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f-\u009f]/.test(next)) return null;
  return next;
}
