/* The payment list that the payment dialog turns the cashier's choice into. */
import { parseMoney } from "@/utils/money";

export type PayMethod = "cash" | "card" | "split" | "transfer";

export interface Payment {
  method: "cash" | "card" | "transfer";
  amount: number;
  tendered_amount?: number;
}

export type PaymentHint =
  | { kind: "change"; amount: number }
  | { kind: "tooLittle" }
  | { kind: "tooMuch" }
  | { kind: "fromCard"; amount: number }
  | { kind: "split" }
  | { kind: "transfer" }
  | null;

export interface PaymentChoice {
  /** null: nothing can be confirmed. */
  payments: Payment[] | null;
  hint: PaymentHint;
}

/**
 * Cash tendered that nobody hands over for this total: more than 100 times it and more than
 * 10,000,000 so'm above it (a barcode's digits, a paste into the wrong field). Confirming is refused
 * until the cashier corrects it; any real change is far below both.
 */
export function tenderedBeyondBelief(total: number, tendered: number): boolean {
  return tendered > total * 100 && tendered - total > 1_000_000_000;
}

/** Recomputed on every keystroke from the method and the two amount fields. */
export function paymentList(method: PayMethod, total: number, tenderedText: string, cashPartText: string): PaymentChoice {
  if (total === 0) return { payments: [], hint: null };
  switch (method) {
    case "card":
      return { payments: [{ method: "card", amount: total }], hint: null };
    case "transfer":
      return { payments: [{ method: "transfer", amount: total }], hint: { kind: "transfer" } };
    case "cash": {
      const tendered = tenderedText.trim() === "" ? total : parseMoney(tenderedText);
      if (tendered === null || tendered < total) return { payments: null, hint: { kind: "tooLittle" } };
      if (tenderedBeyondBelief(total, tendered)) return { payments: null, hint: { kind: "tooMuch" } };
      return {
        payments: [{ method: "cash", amount: total, tendered_amount: tendered }],
        hint: { kind: "change", amount: tendered - total },
      };
    }
    case "split": {
      const cash = parseMoney(cashPartText);
      if (cash === null || cash <= 0 || cash >= total) return { payments: null, hint: { kind: "split" } };
      return {
        payments: [
          { method: "cash", amount: cash },
          { method: "card", amount: total - cash },
        ],
        hint: { kind: "fromCard", amount: total - cash },
      };
    }
  }
}

/** The tendered field's placeholder: the total in so'm as a plain number, "." before any tiyin. */
export function totalPlaceholder(total: number): string {
  const rest = total % 100;
  const som = (total - rest) / 100;
  return rest === 0 ? String(som) : `${som}.${String(rest).padStart(2, "0")}`;
}

/** A quick amount written into the tendered field, in so'm. */
export const quickAmountText = totalPlaceholder;
