/* The rules of the date pickers: range drafts, keyboard moves in the calendar, year and time choices. */
import { addDays, addMonths, daysBetween, monthStart, weekdayIndex, type DateRange } from "./dates";

/** An open range picker's draft: `to` is none while only the first end is picked. */
export interface RangeDraft {
  from: string;
  to: string | null;
}

export function openDraft(value: DateRange | null, today: string): RangeDraft {
  return value ? { from: value.from, to: value.to } : { from: today, to: today };
}

/** A pick completes a half draft in date order, or starts a new one. */
export function pickDay(draft: RangeDraft, day: string): RangeDraft {
  if (draft.to === null) return day < draft.from ? { from: day, to: draft.from } : { from: draft.from, to: day };
  return { from: day, to: null };
}

/** A typed "from": the old end stays only when it is not before the new start. */
export function typedFrom(draft: RangeDraft, date: string): RangeDraft {
  return { from: date, to: draft.to !== null && draft.to >= date ? draft.to : null };
}

/** A typed "to": clamped to the latest date, swapped with the start when it lies before it. */
export function typedTo(draft: RangeDraft, date: string, max: string | undefined): RangeDraft {
  const end = max !== undefined && date > max ? max : date;
  return end < draft.from ? { from: end, to: draft.from } : { from: draft.from, to: end };
}

/** The stretch the calendar tints: from the start to the hovered day while the end is open. */
export function shownRange(draft: RangeDraft, hovered: string | null): DateRange {
  if (draft.to !== null) return { from: draft.from, to: draft.to };
  if (hovered === null) return { from: draft.from, to: draft.from };
  return hovered < draft.from ? { from: hovered, to: draft.from } : { from: draft.from, to: hovered };
}

/** Days of a complete draft with both ends counted. */
export function draftDays(draft: RangeDraft): number | null {
  return draft.to === null ? null : daysBetween(draft.from, draft.to) + 1;
}

export function canApply(draft: RangeDraft, maxDays: number): boolean {
  const n = draftDays(draft);
  return n !== null && n <= maxDays;
}

export type CalendarKey = "ArrowLeft" | "ArrowRight" | "ArrowUp" | "ArrowDown" | "PageUp" | "PageDown" | "Home" | "End";

/** Where a key moves the focused day; months keep the day where it exists, else its last day. */
export function moveFocus(date: string, key: string): string | null {
  switch (key) {
    case "ArrowLeft":
      return addDays(date, -1);
    case "ArrowRight":
      return addDays(date, 1);
    case "ArrowUp":
      return addDays(date, -7);
    case "ArrowDown":
      return addDays(date, 7);
    case "PageUp":
      return addMonths(date, -1);
    case "PageDown":
      return addMonths(date, 1);
    case "Home":
      return addDays(date, -weekdayIndex(date));
    case "End":
      return addDays(date, 6 - weekdayIndex(date));
    default:
      return null;
  }
}

/** The first shown month after the focus moved: unchanged while it stays in view, else scrolled just enough. */
export function followFocus(firstMonth: string, count: number, focused: string): string {
  const month = monthStart(focused);
  const last = addMonths(firstMonth, count - 1);
  if (month < firstMonth) return month;
  if (month > last) return addMonths(month, -(count - 1));
  return firstMonth;
}

/** The year choices, latest first: from the last allowed year down to the first allowed or the shown one. */
export function yearChoices(today: string, shownYear: number, min?: string, max?: string): number[] {
  const top = max ? Number(max.slice(0, 4)) : Number(today.slice(0, 4)) + 5;
  const bottom = Math.min(min ? Number(min.slice(0, 4)) : Number(today.slice(0, 4)) - 15, shownYear);
  const out: number[] = [];
  for (let y = top; y >= bottom; y--) out.push(y);
  return out;
}

/** The times of day in steps, plus the current one when the steps miss it, in order. */
export function timeChoices(stepMinutes: number, current: string | null): string[] {
  const step = Math.max(1, Math.floor(stepMinutes) || 15);
  const out: string[] = [];
  for (let m = 0; m < 24 * 60; m += step) out.push(`${String(Math.floor(m / 60)).padStart(2, "0")}:${String(m % 60).padStart(2, "0")}`);
  if (current && /^\d{2}:\d{2}$/.test(current) && !out.includes(current)) {
    out.push(current);
    out.sort();
  }
  return out;
}

/** YYYY-MM-DDTHH:MM into its date and time; an empty value has neither. */
export function splitDateTime(value: string): { date: string; time: string } {
  if (!value) return { date: "", time: "" };
  return { date: value.slice(0, 10), time: value.slice(11, 16) };
}
