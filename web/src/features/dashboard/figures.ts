/* How the dashboard turns the report's numbers into what it shows. */
import { addDays, daysBetween, formatDmy } from "@/utils/dates";

export type Bucket = "day" | "week" | "month";

export type Change = { kind: "flat" } | { kind: "up" | "down"; text: string };

/** The change against the previous period; none when there is nothing to compare with. */
export function figureChange(current: number, previous: number): Change | null {
  if (!(previous > 0) || !Number.isFinite(current)) return null;
  // Multiplying first keeps 1,005 against 1,000 at exactly 0.5.
  const pct = ((current - previous) * 100) / previous;
  if (Math.abs(pct) < 0.5) return { kind: "flat" };
  const rounded = Math.round(Math.abs(pct) * 10) / 10;
  const text = `${pct > 0 ? "+" : "-"}${rounded.toFixed(1).replace(".", ",")}%`;
  return { kind: pct > 0 ? "up" : "down", text };
}

/** The average ticket in whole so'm, kept in tiyin. */
export function roundToSom(tiyin: number): number {
  return Math.round(tiyin / 100) * 100;
}

export function normalBucket(b: unknown): Bucket | "other" {
  if (b === undefined || b === null) return "day";
  return b === "day" || b === "week" || b === "month" ? b : "other";
}

/** The title of one bucket of the main chart. */
export function bucketTitle(
  dates: readonly string[], index: number, bucket: Bucket | "other", reportTo: string, months: readonly string[],
): string {
  const date = dates[index];
  if (bucket === "month") return `${months[Number(date.slice(5, 7)) - 1] ?? date.slice(5, 7)} ${date.slice(0, 4)}`;
  if (bucket === "week") {
    const next = dates[index + 1];
    const end = next ? addDays(next, -1) : reportTo || date;
    return `${formatDmy(date)} — ${formatDmy(end)}`;
  }
  return formatDmy(date);
}

/** The short label under a column: "Mar 24" for months, else DD.MM. */
export function bucketLabel(date: string, bucket: Bucket | "other", months: readonly string[]): string {
  if (bucket === "month") return `${(months[Number(date.slice(5, 7)) - 1] ?? "").slice(0, 3)} ${date.slice(2, 4)}`;
  return `${date.slice(8, 10)}.${date.slice(5, 7)}`;
}

/** Each payment method's share of the money taken; refunds beyond takings count as nothing. */
export function paymentShares(amounts: readonly number[]): number[] {
  const total = amounts.reduce((s, a) => s + Math.max(0, a || 0), 0);
  return amounts.map((a) => (total > 0 ? Math.max(0, a || 0) / total : 0));
}

export function perDay(sales: number, days: number): number {
  return days > 0 ? Math.round(sales / days) : 0;
}

export interface RefreshPolicy {
  staleTime: number;
  refetchInterval: number | false;
}

/** A period reaching today keeps changing; a closed one does not. */
export function refreshPolicy(from: string, to: string, today: string): RefreshPolicy {
  if (to < today) return { staleTime: 600_000, refetchInterval: false };
  return { staleTime: 30_000, refetchInterval: daysBetween(from, to) > 92 ? 300_000 : 60_000 };
}

/** A weekday's full name and its column label (two letters); a number outside 1-7 is its own name and label, uncut. */
export function weekdayNames(weekday: unknown, names: readonly string[]): { name: string; label: string } {
  if (Number.isInteger(weekday) && (weekday as number) >= 1 && (weekday as number) <= 7) {
    const name = names[(weekday as number) - 1] ?? "";
    return { name, label: name.slice(0, 2) };
  }
  const text = String(weekday ?? "");
  return { name: text, label: text };
}

export const twoDigits = (n: number) => String(n).padStart(2, "0");
