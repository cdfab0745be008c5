import { useEffect, useRef } from "react";
import { createScanDetector } from "./scanner";

export interface ScannerOptions {
  minLength?: number;
  maxGapMs?: number;
  enabled?: boolean;
}

/** Listens for scanner bursts on the whole window while the screen is shown. */
export function useScanner(onCode: (code: string) => void, options: ScannerOptions = {}): void {
  const latest = useRef(onCode);
  latest.current = onCode;
  const { minLength, maxGapMs, enabled = true } = options;
  useEffect(() => {
    if (!enabled) return;
    const detector = createScanDetector(minLength, maxGapMs);
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as Element | null;
      if (target && typeof target.closest === "function" && target.closest('[data-scanner="native"]')) {
        detector.reset();
        return;
      }
      const code = detector.push(e);
      if (code === null) return;
      e.preventDefault();
      e.stopPropagation();
      if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) {
        if (target.value.endsWith(code)) {
          target.value = target.value.slice(0, target.value.length - code.length);
          target.dispatchEvent(new Event("input", { bubbles: true }));
        }
      }
      latest.current(code.trim());
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [minLength, maxGapMs, enabled]);
}
