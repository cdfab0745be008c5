import { currentTexts } from "@/lib/i18n";
import { groupDigits } from "./money";

const NBSP = "\u00a0";
export type Unit = "pcs" | "kg" | "l" | "m" | "portion";

function unitLabel(unit: string): string {
  const units = currentTexts().units as Record<string, string>;
  return units[unit] ?? unit;
}

function body(milli: number): string {
  const whole = Math.trunc(milli / 1000);
  const rem = Math.abs(milli % 1000);
  const frac = rem !== 0 ? "," + String(rem).padStart(3, "0").replace(/0+$/, "") : "";
  return groupDigits(whole) + frac;
}

export function formatQty(milli: number, unit: string): string {
  return `${milli < 0 ? "-" : ""}${body(milli)}${NBSP}${unitLabel(unit)}`;
}

export function formatQtyShort(milli: number, unit: string): string {
  if (unit === "pcs") return `${milli < 0 ? "-" : ""}${body(milli)}×`;
  return formatQty(milli, unit);
}

export function formatSignedQty(milli: number): string {
  const sign = milli > 0 ? "+" : milli < 0 ? "-" : "";
  return sign + body(milli);
}

/** 1-6 digits, optionally "." or "," and 1-3 digits; above zero. */
export function parseQty(text: string, allowFraction: boolean): number | null {
  const m = /^(\d{1,6})(?:[.,](\d{1,3}))?$/.exec(String(text).trim());
  if (!m) return null;
  if (m[2] !== undefined && !allowFraction) return null;
  const value = Number(m[1]) * 1000 + Number((m[2] ?? "").padEnd(3, "0"));
  return value > 0 ? value : null;
}

/** Why a typed quantity is refused, for the message next to its field: a fraction for a whole-only line, too many, or not a quantity. */
export function qtyProblem(text: string, allowFraction: boolean): "whole" | "tooLarge" | "invalid" | null {
  if (parseQty(text, allowFraction) !== null) return null;
  const m = /^(\d+)(?:[.,](\d+))?$/.exec(String(text).trim());
  if (m && m[1].length > 6) return "tooLarge";
  if (m && m[2] !== undefined && !allowFraction) return "whole";
  return "invalid";
}
