/*
 * An online sale whose answer never came (the transport failed). It is kept for
 * the life of the page, across the switch to the offline cashier and back, so
 * that ringing up the same sale online again reuses its Idempotency-Key, and
 * the offline cashier can warn that it may already be recorded on the server.
 */
export interface UnansweredSale {
  /** The exact JSON text of the sale's body. */
  text: string;
  key: string;
}

let kept: UnansweredSale | null = null;
const listeners = new Set<() => void>();
const changed = () => {
  for (const listener of listeners) listener();
};

export const unansweredSale = {
  get(): UnansweredSale | null {
    return kept;
  },
  keep(sale: UnansweredSale): void {
    kept = { text: sale.text, key: sale.key };
    changed();
  },
  forget(): void {
    kept = null;
    changed();
  },
  /** The offline cashier can be drawn before the failed sale's answer is handled: it follows the kept sale. */
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};
