import { useEffect, useRef } from "react";
import { createAmountBurstRule, createBurstWatch } from "./scanner";

export interface ScannerOptions {
  /**
   * Keys typed outside any text field and ended by Enter or Tab that were not taken for a scan
   * (a slower scanner, a busy page). With it the Enter or Tab is the screen's; without it such
   * keys are left alone.
   */
  onMissed?: (text: string) => void;
  /** Whether the screen's catalog holds the code: in an amount field such digits are a scan even without a check digit. */
  known?: (code: string) => boolean;
}

const NOT_TEXT = /^(button|checkbox|color|file|image|radio|range|reset|submit)$/;

/** Whether a key pressed there puts its character into a field. */
function takesText(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return !NOT_TEXT.test(target.type);
  return target instanceof HTMLElement && target.isContentEditable;
}

/**
 * Sets a field's value through the setter of the field's own class. React watches the value on the
 * field itself, so this change is one it has not seen and reports on the next input event.
 */
function setValuePastReact(field: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const ownClass = Object.getPrototypeOf(field) as typeof field;
  const setter = Object.getOwnPropertyDescriptor(ownClass, "value")?.set;
  if (setter) setter.call(field, value);
  else field.value = value;
}

/**
 * Takes a burst's characters back out of the field they were typed into: from just before the caret,
 * where they went (a click may have put the caret before what the cashier typed), or else from the
 * end. The value is set past React's own record of it, so that the input event reaches the field's
 * owner as a change; set plainly, the owner would never hear of it and would put the characters back
 * on its next draw.
 */
function cutTyped(field: HTMLInputElement | HTMLTextAreaElement, code: string) {
  const value = field.value;
  // A field without a caret (a number field) answers null: only its end is known.
  const caret = field.selectionStart ?? value.length;
  const at =
    caret >= code.length && value.slice(caret - code.length, caret) === code
      ? caret - code.length
      : value.endsWith(code)
        ? value.length - code.length
        : -1;
  if (at < 0) return;
  setValuePastReact(field, value.slice(0, at) + value.slice(at + code.length));
  field.dispatchEvent(new Event("input", { bubbles: true }));
  if (field.selectionStart !== null) field.setSelectionRange(at, at);
}

/**
 * Listens for scanner bursts on the whole window while the screen is shown. Keys inside an element
 * marked `data-scanner="native"` are the field's own; inside one marked `data-scanner="amount"` (a
 * field that takes money, or a quantity) a run of digits of a scanner's shape that is a code is a
 * scan too, however slow the scanner is against the detector's gap (see `createAmountBurstRule`).
 */
export function useScanner(onCode: (code: string) => void, options: ScannerOptions = {}): void {
  // The latest callbacks are always the ones called.
  const latest = useRef({ onCode, options });
  latest.current = { onCode, options };
  useEffect(() => {
    const watch = createBurstWatch();
    // Fields where a person types an amount judge a burst by its shape and its code too, not by the
    // detector's gap alone.
    const amount = createAmountBurstRule((code) => latest.current.options.known?.(code) === true);
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as Element | null;
      // The window or the document has no closest.
      const zone = target?.closest?.("[data-scanner]")?.getAttribute("data-scanner");
      if (zone === "native") {
        watch.reset();
        amount.reset();
        return;
      }
      let end = watch.push(e, takesText(target));
      if (zone === "amount") {
        const digits = amount.push(e);
        // A pause the detector took for the start of a new burst may have left it only the tail.
        if (digits !== null && (end === null || "missed" in end || digits.length > end.code.length)) end = { code: digits };
      } else amount.reset();
      if (end === null) return;
      if ("missed" in end) {
        const missed = latest.current.options.onMissed;
        if (!missed) return;
        // Not a scan, yet not to be lost either: the keys reached no field, and their Enter
        // must not press whatever button holds the focus.
        e.preventDefault();
        e.stopPropagation();
        missed(end.missed);
        return;
      }
      const code = end.code;
      e.preventDefault();
      e.stopPropagation();
      if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) cutTyped(target, code);
      latest.current.onCode(code.trim());
    };
    // A pointer between the keys and their Enter means they were not one burst.
    const onPointer = () => {
      watch.reset();
      amount.reset();
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPointer, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPointer, true);
    };
  }, []);
}
