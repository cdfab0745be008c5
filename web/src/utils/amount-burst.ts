import type { ScanKey } from "./scanner";

export interface AmountBurstRule {
  /** A burst's digits when this key is the Enter or Tab that ends one; otherwise null. */
  push(event: ScanKey): string | null;
  reset(): void;
}

/** Fewer digits than the shortest retail barcode (EAN-8): an amount or a quantity a person types. */
export const AMOUNT_BURST_MIN_DIGITS = 8;
/** Faster than a person types digits and then presses Enter, and three times the scan detector's gap. */
export const AMOUNT_BURST_MAX_GAP_MS = 150;

/**
 * The scanner's shape in a field where a person types an amount (the cash tendered, a cash part, a
 * discount, a quantity): at least 8 digits and nothing else, ended by Enter or Tab, with a mean gap
 * of at most 150 ms over the digits and that Enter. The scan detector's tight gap has an edge; a
 * scanner a little slower than it would otherwise type a barcode into the field and its Enter would
 * confirm the field's dialog with the barcode as the amount. A person types an amount of 8 digits or
 * more seldom, and not that fast; a space, a comma or a point (how large amounts are written) ends
 * the run, as does a pause of more than 600 ms.
 */
export function createAmountBurstRule(minDigits = AMOUNT_BURST_MIN_DIGITS, maxGapMs = AMOUNT_BURST_MAX_GAP_MS): AmountBurstRule {
  let run = "";
  let first = -Infinity;
  let last = -Infinity;
  const reset = () => {
    run = "";
    first = -Infinity;
    last = -Infinity;
  };
  return {
    reset,
    push(e) {
      if (e.key === "Enter" || e.key === "Tab") {
        const digits = run;
        // The Enter is one of the burst's keys: a fast run of digits followed by a person's pause is not one.
        const gap = digits.length > 0 ? (e.timeStamp - first) / digits.length : Infinity;
        reset();
        return digits.length >= minDigits && Math.round(gap) <= maxGapMs ? digits : null;
      }
      if (e.key === "Shift") return null;
      if (!/^[0-9]$/.test(e.key) || e.ctrlKey || e.altKey || e.metaKey) {
        reset();
        return null;
      }
      if (e.timeStamp - last > 4 * maxGapMs) {
        run = "";
        first = e.timeStamp;
      }
      run += e.key;
      last = e.timeStamp;
      return null;
    },
  };
}
