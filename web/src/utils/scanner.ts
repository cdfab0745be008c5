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

/** Detects keyboard-wedge scanners: a fast burst of characters ended by Enter or Tab. */
export function createScanDetector(minLength = 4, maxGapMs = 50): ScanDetector {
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
        if (candidate.length >= minLength && gap <= maxGapMs && endGap <= 4 * maxGapMs) return candidate;
        return null;
      }
      if (e.key === "Shift") return null;
      if ([...e.key].length !== 1 || e.ctrlKey || e.altKey || e.metaKey) {
        reset();
        return null;
      }
      if (e.timeStamp - last > 4 * maxGapMs) {
        buffer = "";
        first = e.timeStamp;
      }
      buffer += e.key;
      last = e.timeStamp;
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
