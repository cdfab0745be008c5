export interface ScanKey {
  key: string;
  timeStamp: number;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

export interface ScanDetector {
  push(event: ScanKey): string | null;
  reset(): void;
}

/** A key that types no character of its own: a function or navigation key, or one pressed with Ctrl, Alt or Meta. */
const notChar = (e: ScanKey) => [...e.key].length !== 1 || e.ctrlKey || e.altKey || e.metaKey;

/**
 * Detects keyboard-wedge scanners: a fast burst of characters ended by Enter or Tab. A pause longer
 * than `pauseMs` starts the burst anew, and an Enter or Tab later than it ends none.
 */
export function createScanDetector(minLength = 4, maxGapMs = 50, pauseMs = 4 * maxGapMs): ScanDetector {
  let buffer = "";
  let first = -Infinity;
  let last = -Infinity;
  const reset = () => {
    buffer = "";
    first = -Infinity;
    last = -Infinity;
  };
  return {
    reset,
    push(e) {
      if (e.key === "Enter" || e.key === "Tab") {
        const candidate = buffer;
        const gap = candidate.length > 1 ? (last - first) / (candidate.length - 1) : Infinity;
        const endGap = e.timeStamp - last;
        reset();
        // Key times come coarsened (and through floating point): keys stamped exactly maxGapMs
        // apart may measure a hair more, so the times are judged to the whole millisecond.
        if (candidate.length >= minLength && Math.round(gap) <= maxGapMs && Math.round(endGap) <= pauseMs) return candidate;
        return null;
      }
      if (e.key === "Shift") return null;
      if (notChar(e)) {
        reset();
        return null;
      }
      if (e.timeStamp - last > pauseMs) {
        buffer = "";
        first = e.timeStamp;
      }
      buffer += e.key;
      last = e.timeStamp;
      return null;
    },
  };
}

/** Whether the digits are a retail code (EAN-8, UPC-A, EAN-13, ITF-14) ending in its own check digit. */
export const hasCheckDigit = (code: string): boolean =>
  // Weights 1, 3, 1, 3, … from the check digit leftwards: the sum of a valid code is a multiple of 10.
  /^(\d{8}|\d{12,14})$/.test(code) && [...code].reverse().reduce((sum, d, i) => sum + +d * (i % 2 ? 3 : 1), 0) % 10 === 0;

/**
 * The scanner's shape in a field where a person types an amount (the cash tendered, a cash part, a
 * cash movement, a courier's cash, a discount, a quantity): 8 digits or more and nothing else (the
 * shortest retail barcode), ended by Enter or Tab, a mean gap of at most 150 ms, three times the
 * detector's. The detector's gap has an edge; a scanner a little slower would type its code into the
 * field and its Enter would confirm the dialog with the code as the amount. Yet a cashier types a
 * large amount at that pace too, so the digits must also be a code: one with a valid check digit, or
 * one the screen's catalog holds (`known`); 9 typed amounts of 10 fail the check. A large amount
 * written with spaces or with tiyin after a comma is no burst, nor are digits followed by a pause of
 * more than a second before Enter, nor digits typed slower than 150 ms a key, whatever they are. A
 * window too busy to take a key for up to a second (the keys then reach it late and close together)
 * does not cut the burst in two.
 */
export function createAmountBurstRule(known: (code: string) => boolean = () => false): ScanDetector {
  const d = createScanDetector(8, 150, 1000);
  return {
    reset: d.reset,
    push(e) {
      const code = d.push(e);
      return code !== null && /^\d+$/.test(code) && (hasCheckDigit(code) || known(code)) ? code : null;
    },
  };
}

/** How Enter or Tab ended the keys typed outside the text fields: a scan, or keys the detector did not take for one. */
export type BurstEnd = { code: string } | { missed: string };

export interface BurstWatch {
  /** `inField`: the key went into a text field, so its character is not lost. */
  push(event: ScanKey, inField: boolean): BurstEnd | null;
  reset(): void;
}

/**
 * The detector, with a memory of the characters that reached no text field since the last
 * Enter, Tab or other key: keys ended by Enter or Tab that are not a scan (a scanner slower than
 * the detector's gap, a page too busy to take the keys in time) come back as missed instead of
 * vanishing, whatever their timing.
 */
export function createBurstWatch(): BurstWatch {
  const detector = createScanDetector();
  let stray = "";
  return {
    reset() {
      detector.reset();
      stray = "";
    },
    push(e, inField) {
      const code = detector.push(e);
      if (e.key === "Enter" || e.key === "Tab") {
        const missed = stray;
        stray = "";
        // More keys than the scan reached no field with nothing between them: a pause (a page
        // too busy to take them) cut one burst, and the detector saw only its tail.
        if (code !== null && missed.length <= code.length) return { code };
        return missed.trim() !== "" ? { missed } : null;
      }
      if (e.key === "Shift") return null;
      if (inField || notChar(e)) stray = "";
      else stray += e.key;
      return null;
    },
  };
}

/** The code that a scanned text stands for. */
export function normalizeScannedCode(text: string): string {
  const t = String(text).trim();
  const pref = /^pelvarok:(?:v:)?(.+)$/i.exec(t);
  if (pref) return pref[1];
  if (/^https?:\/\//i.test(t)) {
    try {
      const url = new URL(t);
      const code = url.searchParams.get("code");
      if (code !== null) return code;
      const segs = url.pathname.split("/").filter((s) => s !== "");
      if (segs.length > 0) return decodeURIComponent(segs[segs.length - 1]);
    } catch {
      /* not an address: fall through */
    }
  }
  return t;
}
