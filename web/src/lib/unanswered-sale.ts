/*
 * The till's online sale whose answer never came, as the page's keeper holds
 * it for the life of the page: across the switch to the offline cashier and
 * back, ringing up a sale online again goes under its Idempotency-Key, and the
 * offline cashier can warn that it may already be recorded on the server.
 */
import { pageKeeper } from "./api/idempotency";

/** The sale's target in the page's keeper: one till, one sale at a time. */
export const SALE_TARGET = "sale";

export const unansweredSale = {
  get() {
    return pageKeeper.attempt(SALE_TARGET);
  },
  /** The offline cashier can be drawn before the failed sale's answer is handled: it follows the kept sale. */
  subscribe(listener: () => void): () => void {
    return pageKeeper.subscribe(listener);
  },
};
