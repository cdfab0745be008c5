/* Times in the shop's zone and calendar dates (YYYY-MM-DD) computed on the calendar alone. */

const fmtCache = new Map<string, Intl.DateTimeFormat>();
function partsIn(ms: number, zone: string): Record<string, string> {
  let f = fmtCache.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat("en-GB", {
      timeZone: zone,
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
      hourCycle: "h23",
    });
    fmtCache.set(zone, f);
  }
  const out: Record<string, string> = {};
  for (const p of f.formatToParts(new Date(ms))) out[p.type] = p.value;
  if (out.hour === "24") out.hour = "00";
  return out;
}

export function formatDateTime(ms: number, zone: string): string {
  const p = partsIn(ms, zone);
  return `${p.day}.${p.month}.${p.year} ${p.hour}:${p.minute}`;
}

/** A server's time text in the zone; the fallback when there is none or it cannot be read. */
export function formatServerTime(iso: string | null | undefined, zone: string, fallback = ""): string {
  const ms = typeof iso === "string" ? Date.parse(iso) : NaN;
  return Number.isNaN(ms) ? fallback : formatDateTime(ms, zone);
}

export function formatTime(ms: number, zone: string): string {
  const p = partsIn(ms, zone);
  return `${p.hour}:${p.minute}`;
}

export function shopDate(moment: number | Date, zone: string): string {
  const p = partsIn(typeof moment === "number" ? moment : moment.getTime(), zone);
  return `${p.year}-${p.month}-${p.day}`;
}

/** Wall-clock YYYY-MM-DDTHH:MM in the zone to the UTC instant as ISO text. */
export function zonedLocalToUtc(local: string, zone: string): string {
  const [d, t = "00:00"] = local.split("T");
  const t0 = Date.parse(`${d}T${t.length === 5 ? t + ":00" : t}Z`);
  const p = partsIn(t0, zone);
  const t1 = Date.parse(`${p.year}-${p.month}-${p.day}T${p.hour}:${p.minute}:${p.second}Z`);
  return new Date(t0 - (t1 - t0)).toISOString();
}

const DAY = 86_400_000;
function toUtc(date: string): number {
  return Date.parse(date + "T00:00:00Z");
}
function fromUtc(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}
function ymd(date: string): [number, number, number] {
  const [y, m, d] = date.split("-").map(Number);
  return [y, m, d];
}
function daysIn(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}
function make(y: number, m: number, d: number): string {
  return `${String(y).padStart(4, "0")}-${String(m).padStart(2, "0")}-${String(d).padStart(2, "0")}`;
}

export function addDays(date: string, n: number): string {
  return fromUtc(toUtc(date) + n * DAY);
}

export function addMonths(date: string, n: number): string {
  const [y, m, d] = ymd(date);
  const total = y * 12 + (m - 1) + n;
  const ny = Math.floor(total / 12);
  const nm = (total % 12) + 1;
  return make(ny, nm, Math.min(d, daysIn(ny, nm)));
}

export function monthStart(date: string): string {
  const [y, m] = ymd(date);
  return make(y, m, 1);
}
export function monthEnd(date: string): string {
  const [y, m] = ymd(date);
  return make(y, m, daysIn(y, m));
}
export function yearStart(date: string): string {
  return make(ymd(date)[0], 1, 1);
}

/** Monday 0 to Sunday 6. */
export function weekdayIndex(date: string): number {
  return (new Date(toUtc(date)).getUTCDay() + 6) % 7;
}

export function daysBetween(from: string, to: string): number {
  return Math.round((toUtc(to) - toUtc(from)) / DAY);
}

export function formatDmy(date: string): string {
  const [y, m, d] = date.split("-");
  return `${d}.${m}.${y}`;
}

export function parseDmy(text: string): string | null {
  const m = /^(\d{1,2})[./-](\d{1,2})[./-](\d{4})$/.exec(String(text).trim());
  if (!m) return null;
  const d = Number(m[1]);
  const mo = Number(m[2]);
  const y = Number(m[3]);
  if (mo < 1 || mo > 12 || d < 1 || d > daysIn(y, mo)) return null;
  return make(y, mo, d);
}

export function calendarGrid(date: string): string[] {
  const first = monthStart(date);
  const start = addDays(first, -weekdayIndex(first));
  return Array.from({ length: 42 }, (_, i) => addDays(start, i));
}

export type PresetName =
  | "today" | "yesterday" | "7d" | "30d" | "90d" | "thisMonth" | "lastMonth" | "6m" | "12m" | "3y" | "thisYear" | "lastYear";

export interface DateRange {
  from: string;
  to: string;
}

export function presetRange(name: PresetName, today: string): DateRange {
  switch (name) {
    case "today":
      return { from: today, to: today };
    case "yesterday":
      return { from: addDays(today, -1), to: addDays(today, -1) };
    case "7d":
      return { from: addDays(today, -6), to: today };
    case "30d":
      return { from: addDays(today, -29), to: today };
    case "90d":
      return { from: addDays(today, -89), to: today };
    case "thisMonth":
      return { from: monthStart(today), to: today };
    case "lastMonth": {
      const prev = addMonths(monthStart(today), -1);
      return { from: prev, to: monthEnd(prev) };
    }
    case "6m":
      return { from: addDays(addMonths(today, -6), 1), to: today };
    case "12m":
      return { from: addDays(addMonths(today, -12), 1), to: today };
    case "3y":
      return { from: addDays(addMonths(today, -36), 1), to: today };
    case "thisYear":
      return { from: yearStart(today), to: today };
    case "lastYear": {
      const y = ymd(today)[0] - 1;
      return { from: make(y, 1, 1), to: make(y, 12, 31) };
    }
  }
}

export function matchPreset(range: DateRange, today: string, names: readonly PresetName[]): PresetName | null {
  for (const n of names) {
    const r = presetRange(n, today);
    if (r.from === range.from && r.to === range.to) return n;
  }
  return null;
}
