/*
 * Whether a payment dialog is open anywhere on the page (the sale's, a pickup's handover): a
 * scanner's burst then belongs to no screen, whichever screen listens for it.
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
