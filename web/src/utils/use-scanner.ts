import { useEffect, useRef } from "react";
import { createBurstWatch } from "./scanner";

export interface ScannerOptions {
  minLength?: number;
  maxGapMs?: number;
  enabled?: boolean;
  /**
   * Keys typed outside any text field and ended by Enter or Tab that were not taken for a scan
   * (a slower scanner, a busy page). With it the Enter or Tab is the screen's; without it such
   * keys are left alone.
   */
  onMissed?: (text: string) => void;
}

const NOT_TEXT = new Set(["button", "checkbox", "color", "file", "image", "radio", "range", "reset", "submit"]);

/** Whether a key pressed there puts its character into a field. */
function takesText(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return !NOT_TEXT.has(target.type);
  return target instanceof HTMLElement && target.isContentEditable;
}

/**
 * Takes a burst's characters back out of the field they were typed into. The value is set past
 * React's own record of it, so that the input event reaches the field's owner as a change; set
 * plainly, the owner would never hear of it and would put the characters back on its next draw.
 */
function cutFromEnd(field: HTMLInputElement | HTMLTextAreaElement, count: number) {
  const proto = field instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
  const setValue = Object.getOwnPropertyDescriptor(proto, "value")?.set;
  const rest = field.value.slice(0, field.value.length - count);
  if (setValue) setValue.call(field, rest);
  else field.value = rest;
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

/** Listens for scanner bursts on the whole window while the screen is shown. */
export function useScanner(onCode: (code: string) => void, options: ScannerOptions = {}): void {
  const latest = useRef(onCode);
  latest.current = onCode;
  const missed = useRef(options.onMissed);
  missed.current = options.onMissed;
  const { minLength, maxGapMs, enabled = true } = options;
  useEffect(() => {
    if (!enabled) return;
    const watch = createBurstWatch(minLength, maxGapMs);
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as Element | null;
      if (target && typeof target.closest === "function" && target.closest('[data-scanner="native"]')) {
        watch.reset();
        return;
      }
      const end = watch.push(e, takesText(target));
      if (end === null) return;
      if ("missed" in end) {
        if (!missed.current) return;
        // Not a scan, yet not to be lost either: the keys reached no field, and their Enter
        // must not press whatever button holds the focus.
        e.preventDefault();
        e.stopPropagation();
        missed.current(end.missed);
        return;
      }
      const code = end.code;
      e.preventDefault();
      e.stopPropagation();
      if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) {
        if (target.value.endsWith(code)) cutFromEnd(target, code.length);
      }
      latest.current(code.trim());
    };
    // A pointer between the keys and their Enter means they were not one burst.
    const onPointer = () => watch.reset();
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPointer, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPointer, true);
    };
  }, [minLength, maxGapMs, enabled]);
}
