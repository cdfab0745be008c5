/* Links that leave the page: a phone number to dial and an address to look up on a map. */

/** "tel:" with the number's digits and "+" only, or null when it has no digit. */
export function telHref(phone: string | null | undefined): string | null {
  const kept = String(phone ?? "").replace(/[^\d+]/g, "");
  return /\d/.test(kept) ? `tel:${kept}` : null;
}

/** A map search for the address as its one encoded search text, or null for a blank address. */
export function mapHref(address: string | null | undefined): string | null {
  const text = String(address ?? "").trim();
  return text === "" ? null : `https://www.google.com/maps/search/?api=1&query=${encodeURIComponent(text)}`;
}
