/** Trims, drops trailing slashes and puts https:// in front unless a scheme is there. */
export function normalizeStoreAddress(text: string): string {
  const trimmed = text.trim().replace(/\/+$/, "");
  return /^https?:\/\//i.test(trimmed) ? trimmed : "https://" + trimmed;
}

/** An example store address for the address fields. */
export const STORE_ADDRESS_EXAMPLE = "https://dokon.pelvarok.uz";
