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

/** The most the name field holds, counted as the field counts (UTF-16 units). */
export const CUSTOMER_NAME_MAX = 120;

/** A search made only of phone characters goes to the phone field; anything else is taken as the name, cut to what the field holds. */
export function newCustomerStart(search: string): { name: string; phone: string } {
  const text = search.trim();
  if (text !== "" && /^[\d\s+()-]+$/.test(text)) return { name: "", phone: formatPhoneInput(text) };
  let name = text.slice(0, CUSTOMER_NAME_MAX);
  // Never half of a character written with two units.
  if (/[\ud800-\udbff]$/.test(name)) name = name.slice(0, -1);
  return { name: name.trimEnd(), phone: "" };
}

export function listedCustomers<T extends { is_active?: boolean }>(found: readonly T[] | undefined): T[] {
  return (found ?? []).filter((c) => c.is_active === true);
}
