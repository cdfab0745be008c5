/*
 * The till's purchases whose answer never came, as the page's keeper holds them: each confirmed sale
 * has its own target (and so its own Idempotency-Key), kept until the shop answers it, across the
 * switch to the offline cashier and back, a reload, a sign-out and a closed shift. The next purchase
 * never goes under an earlier one's key.
 */
import { newUuid } from "./api/client";
import { pageKeeper, type Attempt } from "./api/idempotency";

/** The sale's target in the page's keeper, as an earlier version of the page kept it. */
export const SALE_TARGET = "sale";

export const isSaleTarget = (target: string) => target === SALE_TARGET || target.startsWith(`${SALE_TARGET}:`);

/** A new purchase's own target. */
export const newSaleTarget = () => `${SALE_TARGET}:${newUuid()}`;

pageKeeper.lasting = isSaleTarget;

/** The confirmed sales not yet answered, oldest first, with their targets. */
export function keptSaleAttempts(): { target: string; attempt: Readonly<Attempt> }[] {
  return pageKeeper
    .targets()
    .filter(isSaleTarget)
    .flatMap((target) => {
      const attempt = pageKeeper.attempt(target);
      return attempt && attempt.sent.length > 0 ? [{ target, attempt }] : [];
    });
}

export const unansweredSale = {
  /** The oldest kept sale (the same object while it stays open). */
  get() {
    return keptSaleAttempts()[0]?.attempt ?? null;
  },
  /** The offline cashier can be drawn before the failed sale's answer is handled: it follows the kept sale. */
  subscribe(listener: () => void): () => void {
    return pageKeeper.subscribe(listener);
  },
};
