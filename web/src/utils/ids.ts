/**
 * An id taken from the address, fit to go into a server path: letters, digits,
 * "-" and "_" only, so that "..", "/" or an encoded slash never reach the server.
 */
export function pathId(raw: string | undefined | null): string | null {
  if (typeof raw !== "string") return null;
  return /^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$/.test(raw) ? raw : null;
}
