import { currentTexts } from "@/lib/i18n";

const NBSP = "\u00a0";

/** Integer part of |n| with a no-break space before each group of three digits. */
export function groupDigits(n: number): string {
  const whole = Math.trunc(Math.abs(n));
  const digits = BigInt(whole).toString();
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, NBSP);
}

export function formatMoney(tiyin: number): string {
  if (typeof tiyin !== "number" || !Number.isSafeInteger(tiyin)) {
    throw new RangeError("amount must be a safe integer number of tiyin, got " + String(tiyin));
  }
  const abs = Math.abs(tiyin);
  // The remainder first: what is divided is then an exact multiple of 100, so no fraction is ever rounded.
  const rest = abs % 100;
  const som = (abs - rest) / 100;
  const sign = tiyin < 0 ? "-" : "";
  const frac = rest !== 0 ? "," + String(rest).padStart(2, "0") : "";
  return `${sign}${groupDigits(som)}${frac}${NBSP}${currentTexts().common.som}`;
}

/** Text to tiyin: digits with optional 1-2 decimals, "," or "." as the mark; no sign. */
export function parseMoney(text: string): number | null {
  const s = String(text).replace(/[\s\u00a0\u202f]/g, "").replace(",", ".");
  const m = /^(\d+)(?:\.(\d{1,2}))?$/.exec(s);
  if (!m) return null;
  const value = Number(m[1]) * 100 + Number((m[2] ?? "").padEnd(2, "0"));
  if (!Number.isSafeInteger(value) || !Number.isSafeInteger(Number(m[1]))) return null;
  return value;
}

export function formatCompactMoney(tiyin: number): string {
  const t = currentTexts().compact;
  const n = tiyin / 100;
  const a = Math.abs(n);
  const oneDecimal = (v: number) => (Math.round(v * 10) / 10).toFixed(1).replace(".", ",");
  if (a >= 1e9) return `${oneDecimal(n / 1e9)} ${t.mlrd}`;
  if (a >= 1e6) return `${oneDecimal(n / 1e6)} ${t.mln}`;
  if (a >= 1e3) return `${Math.round(n / 1e3)} ${t.ming}`;
  return String(Math.round(n));
}

/** Tiyin as plain so'm digits for an amount field to start with: 1 500 050 → "15000.5". */
export function somPlain(tiyin: number): string {
  if (!Number.isSafeInteger(tiyin) || tiyin < 0) return "0";
  const rest = tiyin % 100;
  const frac = rest === 0 ? "" : "." + String(rest).padStart(2, "0").replace(/0$/, "");
  return String(Math.floor(tiyin / 100)) + frac;
}
