/* Rules of the cashier's people dialogs: the courier cash amount, the new customer's first fields, who is listed. */
import { parseMoney } from "@/utils/money";
import { formatPhoneInput } from "@/utils/phone";

export interface SettlementCheck {
  amount: number | null;
  /** The field is marked: it does not parse or exceeds the balance. */
  invalid: boolean;
  /** What stays with the courier, shown only when something does. */
  remainder: number | null;
  canSend: boolean;
}

export function settlementCheck(text: string, balance: number): SettlementCheck {
  const amount = parseMoney(text);
  const invalid = amount === null || amount > balance;
  return {
    amount,
    invalid,
    remainder: amount !== null && amount < balance ? balance - amount : null,
    canSend: amount !== null && amount > 0 && amount <= balance,
  };
}

/** A search made only of phone characters goes to the phone field; anything else is taken as the name. */
export function newCustomerStart(search: string): { name: string; phone: string } {
  const text = search.trim();
  if (text !== "" && /^[\d\s+()-]+$/.test(text)) return { name: "", phone: formatPhoneInput(text) };
  return { name: text, phone: "" };
}

export function listedCustomers<T extends { is_active?: boolean }>(found: readonly T[] | undefined): T[] {
  return (found ?? []).filter((c) => c.is_active === true);
}
