/**
 * The address a new employee signs in at. Inside the till the page's own origin
 * is the window's internal one, which nobody can open: the paired shop's address is.
 */
export function loginAddress(
  inShell: boolean,
  status: { device?: { base_url?: string } | null; last_base_url?: string | null } | undefined,
  origin: string,
): string | undefined {
  if (!inShell) return origin;
  return status?.device?.base_url || status?.last_base_url || undefined;
}
