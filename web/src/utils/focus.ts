/* Where the next key goes when what held the focus went away. */
import { useCallback, useLayoutEffect, useState, type RefObject } from "react";

/** Whether the keys have nowhere to go: the focus is on the page itself (its element was removed, or none was given it). */
export function focusIsLost(): boolean {
  const el = document.activeElement;
  return el === null || el === document.body || el === document.documentElement;
}

/** Gives `field` the focus unless something else, a dialog opened meanwhile, already holds it. */
export function focusIfLost(field: HTMLElement | null | undefined): void {
  if (field && focusIsLost()) field.focus();
}

/**
 * Selects the text left in `field` once the screen shows it, when it still reads that text and has
 * the focus: the text stays to be seen and corrected, and the next keys typed, a scan's, replace it
 * rather than join it. Done as the screen is drawn, so before anything drawn with it (the notice of
 * the miss) can be seen.
 */
export function useSelectLeftText(field: RefObject<HTMLInputElement | null>): (text: string) => void {
  const [asked, setAsked] = useState<{ text: string } | null>(null);
  useLayoutEffect(() => {
    const el = field.current;
    if (asked && el && el === document.activeElement && el.value === asked.text) el.select();
  }, [asked, field]);
  return useCallback((text: string) => setAsked({ text }), []);
}
