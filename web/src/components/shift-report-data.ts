import { formatMoney } from "@/utils/money";

interface MethodRow {
  method: string;
  count: number;
  amount: number;
}

/** The server's report of one cash shift (X report while open, Z report once closed). */
export interface ShiftReportData {
  shift: {
    id?: string;
    number: number | string;
    status: string;
    register_name: string | null;
    opened_by_name: string | null;
    opened_at: string;
    closed_at: string | null;
    counted_cash_amount: number | null;
    variance_amount: number | null;
    close_note: string | null;
  };
  sales: { orders: number; subtotal_amount: number; discount_amount: number; service_charge_amount: number; total_amount: number };
  payments: MethodRow[];
  refunds: MethodRow[];
  cash: {
    opening_float_amount: number;
    cash_sales_amount: number;
    cash_refunds_amount: number;
    cash_in_amount: number;
    cash_out_amount: number;
    courier_handover_amount: number;
    expected_amount: number;
  };
}

/** Money with "+" in front when above zero (the difference of a cash count). */
export function signedMoney(tiyin: number): string {
  return tiyin > 0 ? "+" + formatMoney(tiyin) : formatMoney(tiyin);
}

