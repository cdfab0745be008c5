/* The store settings' field rules and the texts they start from; money and basis points stay integers. */
import { parseMoney } from "@/utils/money";

/** 1,250 basis points read "12,5"; 1,000 read "10". */
export function serviceText(bp: unknown): string {
  const n = typeof bp === "number" && Number.isSafeInteger(bp) && bp >= 0 ? bp : 0;
  const whole = Math.floor(n / 100);
  const frac = n % 100;
  if (frac === 0) return String(whole);
  return `${whole},${frac % 10 === 0 ? String(frac / 10) : String(frac).padStart(2, "0")}`;
}

const SERVICE = /^(\d{1,2})(?:[.,](\d{1,2}))?$/;

/** The percent text as basis points, or null when it is not 0 to 50 with at most two decimals. */
export function serviceBp(text: string): number | null {
  const m = SERVICE.exec(text);
  if (!m) return null;
  const bp = Number(m[1]) * 100 + Number((m[2] ?? "").padEnd(2, "0"));
  return bp <= 5000 ? bp : null;
}

/** Pickup hold in minutes: 2 to 4 digits, 10 to 1,440. */
export function holdValid(text: string): boolean {
  return /^\d{2,4}$/.test(text) && Number(text) >= 10 && Number(text) <= 1440;
}

/** Tiyin as so'm written as a plain number: 1,500,000 tiyin read "15000". */
export function somText(tiyin: unknown): string {
  const n = typeof tiyin === "number" && Number.isSafeInteger(tiyin) ? tiyin : 0;
  const sign = n < 0 ? "-" : "";
  const a = Math.abs(n);
  const rest = a % 100;
  return `${sign}${Math.floor(a / 100)}${rest === 0 ? "" : "." + (rest % 10 === 0 ? String(rest / 10) : String(rest).padStart(2, "0"))}`;
}

export function feeValid(text: string): boolean {
  return parseMoney(text) !== null;
}

/** Seats at a table: 1 or 2 digits, 1 to 50. */
export function seatsValid(text: string): boolean {
  return /^\d{1,2}$/.test(text) && Number(text) >= 1 && Number(text) <= 50;
}

export interface OptionForm {
  id?: string;
  name: string;
  price: string;
}
export interface GroupForm {
  name: string;
  min: string;
  max: string;
  options: OptionForm[];
}

/** An empty text reads as 0. */
const count = (text: string) => (text.trim() === "" ? 0 : Number(text));

export function groupValid(g: GroupForm): boolean {
  const min = count(g.min);
  const max = count(g.max);
  return (
    g.name.trim() !== "" &&
    Number.isInteger(min) && Number.isInteger(max) &&
    min >= 0 && min <= max && max >= 1 && max <= 20 &&
    g.options.every((o) => o.name.trim() !== "" && parseMoney(o.price) !== null)
  );
}

export function groupBody(g: GroupForm) {
  return {
    name: g.name.trim(),
    min_select: count(g.min),
    max_select: count(g.max),
    modifiers: g.options.map((o) => ({
      ...(o.id ? { id: o.id } : {}),
      name: o.name.trim(),
      price_delta_amount: parseMoney(o.price) ?? 0,
      is_active: true,
    })),
  };
}
