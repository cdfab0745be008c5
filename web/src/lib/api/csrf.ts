/** Cookie names that may carry the CSRF token, in the order they are tried. */
export const CSRF_COOKIES = ["__Host-pv_csrf", "pv_csrf", "__Host-pv_pcsrf", "pv_pcsrf"] as const;

/** The token of the first CSRF cookie present in a cookie string (not decoded). */
export function csrfToken(cookieString: string): string | null {
  const entries = cookieString ? cookieString.split("; ") : [];
  for (const name of CSRF_COOKIES) {
    const prefix = name + "=";
    const hit = entries.find((e) => e.startsWith(prefix));
    if (hit !== undefined) return hit.slice(prefix.length);
  }
  return null;
}
