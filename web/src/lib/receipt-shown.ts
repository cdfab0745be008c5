import type { Receipt } from "./receipt";

/**
 * The counted receipt that a print answers with replaces the one on screen only
 * while that one is still shown: a receipt closed before its count came back
 * ("Yangi savdo" pressed at once) stays closed instead of opening again over
 * the next sale.
 */
export function replaceShown(printed: Receipt): (shown: Receipt | null) => Receipt | null {
  return (shown) => (shown !== null && shown.id === printed.id ? printed : shown);
}
