/* The stock adjustment dialog's rules: what the typed texts mean, what blocks saving and what is sent. */
import { parseQty } from "@/utils/qty";
import type { StockRow } from "./types";

export type AdjustMode = "receipt" | "write_off" | "count";

export interface AdjustTexts {
  mode: AdjustMode;
  qty: string;
  min: string;
  reason: string;
}

export type BlockingMessage = "badLow" | "nothing" | "needCount" | "needReason" | "needQty";

export interface AdjustItem {
  variant_id: string;
  type: "receipt" | "write_off" | "adjustment";
  qty: number;
  low_stock_qty?: number | null;
}

export interface Adjustment {
  /** The signed difference in count mode, the typed quantity otherwise; null when there is none. */
  change: number | null;
  /** On hand after saving, when the quantity means a change. */
  after: number | null;
  overStock: boolean;
  onlyMinimum: boolean;
  reason: string;
  message: BlockingMessage | null;
  body: { reason: string; items: [AdjustItem] };
}

const whole = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The minimum warning level as typed written back: milli-units as a plain number, "" for none. */
export function minText(milli: number | null | undefined): string {
  if (typeof milli !== "number" || !Number.isFinite(milli)) return "";
  const rest = Math.abs(milli % 1000);
  return String(Math.trunc(milli / 1000)) + (rest === 0 ? "" : "." + String(rest).padStart(3, "0").replace(/0+$/, ""));
}

/** `receiptWord` is the receipt mode's name, the reason sent when none is typed for a receipt or a new minimum. */
export function adjustment(row: StockRow, texts: AdjustTexts, receiptWord: string): Adjustment {
  const fractions = row.allow_fractional === true;
  const onHand = whole(row.on_hand_qty);
  const qtyText = texts.qty.trim();
  const minRaw = texts.min.trim();
  const q = parseQty(qtyText, fractions);
  const counted = qtyText === "0" ? 0 : q;
  const minimum = minRaw === "" ? null : minRaw === "0" ? 0 : parseQty(minRaw, fractions);
  const badMin = minRaw !== "" && minimum === null;
  const oldMin = typeof row.low_stock_qty === "number" ? row.low_stock_qty : null;
  const minChanges = !badMin && minimum !== oldMin;
  const onlyMinimum = qtyText === "" && minChanges;
  const count = texts.mode === "count";
  const change = count ? (counted === null ? null : counted - onHand) : q;
  const typed = texts.reason.trim();
  const reason = typed !== "" ? typed : texts.mode === "receipt" || onlyMinimum ? receiptWord : "";
  const after = change === null || onlyMinimum ? null : texts.mode === "write_off" ? onHand - change : onHand + change;

  let message: BlockingMessage | null = null;
  if (badMin) message = "badLow";
  else if (onlyMinimum) message = null;
  else if (qtyText === "" && !minChanges) message = "nothing";
  else if (count) {
    if (counted === null) message = "needCount";
    else if (change === 0 && !minChanges) message = "nothing";
    else if (reason === "") message = "needReason";
  } else if (q === null) message = "needQty";
  else if (reason === "") message = "needReason";

  const item: AdjustItem = onlyMinimum
    ? { variant_id: row.variant_id, type: "adjustment", qty: 0, low_stock_qty: minimum }
    : {
        variant_id: row.variant_id,
        type: count ? "adjustment" : texts.mode === "write_off" ? "write_off" : "receipt",
        qty: change ?? 0,
        ...(minChanges ? { low_stock_qty: minimum } : {}),
      };
  return {
    change,
    after,
    overStock: texts.mode === "write_off" && after !== null && change !== null && change > onHand,
    onlyMinimum,
    reason,
    message,
    body: { reason, items: [item] },
  };
}
