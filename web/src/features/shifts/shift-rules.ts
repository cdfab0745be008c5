import { parseMoney } from "@/utils/money";
import type { OpenShift, TillRegister } from "./api/till-shifts";

/** The till's shift: the one in the chosen branch, else the first open one. */
export function pickShift(shifts: OpenShift[] | undefined, branchId: string): OpenShift | null {
  if (!shifts || shifts.length === 0) return null;
  return shifts.find((s) => s.branch_id === branchId) ?? shifts[0];
}

export function branchRegisters(registers: TillRegister[] | undefined, branchId: string): TillRegister[] {
  return (registers ?? []).filter((r) => r.is_active && (r.branch_id === undefined || r.branch_id === branchId));
}

/**
 * The most cash one movement moves, and an opening float holds: 10,000,000 so'm, the sale's cash bound,
 * in tiyin. A barcode's digits are far above it; a larger sum is moved in parts.
 */
const CASH_BOUND = 1_000_000_000;

export interface CloseInput {
  countedText: string;
  note: string;
  /** cash.expected_amount of the loaded report, or null while there is none. */
  expected: number | null;
  refreshing: boolean;
  busy: boolean;
}

/** The cash count of a closing shift: the difference, whether a note is needed and whether closing may go. */
export function closeState(i: CloseInput) {
  const counted = parseMoney(i.countedText);
  const difference = counted === null ? 0 : counted - (i.expected ?? 0);
  // More cash over the expected than one movement moves: digits nobody counted (a scanned code).
  const tooLarge = i.expected !== null && difference > CASH_BOUND;
  const showDifference = i.expected !== null && counted !== null && !tooLarge;
  const noteRequired = difference !== 0;
  // Said beside the note once a difference is shown: otherwise the button would stay off without a word.
  const noteMissing = showDifference && noteRequired && i.note.trim() === "";
  const canClose =
    i.expected !== null && !i.refreshing && counted !== null && !tooLarge && !i.busy && !(noteRequired && i.note.trim() === "");
  return { counted, difference, showDifference, noteRequired, noteMissing, tooLarge, canClose };
}

/** An amount of cash above the bound: a cash movement's or an opening float's. */
export const overCashBound = (amountText: string) => (parseMoney(amountText) ?? 0) > CASH_BOUND;

/** A cash movement needs an amount above zero and within the bound, and a reason. */
export function movementAmount(amountText: string, reason: string): number | null {
  const amount = parseMoney(amountText);
  if (amount === null || amount <= 0 || overCashBound(amountText) || reason.trim() === "") return null;
  return amount;
}
