/*
 * Where a scanner's burst belongs while a dialog is open. While a payment dialog is open anywhere
 * on the page (the sale's, a pickup's handover) it belongs to no screen, whichever screen listens
 * for it; nor while a place that sells nothing is shown over the till.
 */
let open = 0;

/** Marks one payment dialog open; the returned function marks it closed. */
export function paymentDialogOpened(): () => void {
  open += 1;
  let closed = false;
  return () => {
    if (closed) return;
    closed = true;
    open -= 1;
  };
}

export const paymentDialogIsOpen = (): boolean => open > 0;

// The places over the till that sell nothing (the shift's dialogs, the courier's cash, the open-shift
// form), the latest shown last: each one's way of saying it refused a scan.
const shown: Array<() => void> = [];

/**
 * Whether a place that sells nothing is shown, for the screen that heard a scan: then the code goes
 * nowhere (not into the cart behind it, nor to a "not found" notice), and that place says so.
 */
export function scanHeldByDialog(): boolean {
  const tell = shown.at(-1);
  tell?.();
  return tell !== undefined;
}

/**
 * Marks a place that sells nothing shown, with its way of saying it refused a scan; the returned
 * function marks it gone.
 */
export function holdScans(tell: () => void): () => void {
  shown.push(tell);
  return () => void shown.splice(shown.indexOf(tell), 1);
}

/**
 * What happened where a place's note on a refused scan stands: a scan refused there, or a field's
 * text changed, by a person's own keys (typed, cleared, pasted) or by the page (the scanner's code
 * taken back out of the field it was typed into).
 */
export type ScanNoteEvent = { kind: "refused" } | { kind: "changed"; byPerson: boolean };

/**
 * Whether the note that a code was read and not taken still stands after `event`. A person's own
 * change to a field there comes after the scan and makes the note no longer true (beside an amount
 * they typed it reads as if that amount were refused); the page taking the code back out is part of
 * the refusal and leaves it.
 */
export function scanNoteStands(stands: boolean, event: ScanNoteEvent): boolean {
  if (event.kind === "refused") return true;
  return event.byPerson ? false : stands;
}
