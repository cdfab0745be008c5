/*
 * An online sale that got no answer may already be on the server: the offline cashier says so before
 * it is sold again, and asks, once, whether the next purchase is that one.
 */
import { useRef, useSyncExternalStore } from "react";
import type { CartLine } from "@/lib/cart";
import { useT } from "@/lib/i18n";
import { unansweredSale } from "@/lib/unanswered-sale";
import { userMoves } from "@/lib/user-moves";
import { formatMoney } from "@/utils/money";
import { keptAnswered } from "@/lib/owed";
import { keptSales } from "../kept-sales";
import { sameLines } from "../offline-rules";
import type { SaleBody } from "../sale-rules";

export function useUnansweredQuestion() {
  const t = useT();
  const unanswered = useSyncExternalStore(unansweredSale.subscribe, unansweredSale.get);
  const asking = useRef(false);
  const sent = unanswered?.sent.at(-1);

  return {
    unanswered,
    /** The question is on the screen: another press to pay does nothing meanwhile. */
    isAsking: () => asking.current,
    /** Whether to ask before paying: there is an unanswered sale, and not the one already asked about (`askedAbout`). */
    isDue: (askedAbout: string | null) => !!unanswered && !!sent && askedAbout !== unanswered.key && !!userMoves.ask,
    /**
     * Asks whether `cart` is the unanswered sale. True: it is that purchase, and no second sale is made
     * of it: the till completes the kept one under its key once the server answers.
     */
    async ask(cart: CartLine[]): Promise<boolean> {
      if (!unanswered || !sent || !userMoves.ask) return false;
      // Only the cashier knows whether the customer is still the one whose sale got no answer.
      keptSales.set({ asked: unanswered.key });
      const body = sent.body as SaleBody;
      asking.current = true;
      // The online total holds what the offline cart does not show (a service charge at a table): said so.
      const service = body.fulfillment_type === "dine_in" ? ` (${t.idem.withService})` : "";
      const same = await userMoves.ask(
        `${sent.shownAs} — ${formatMoney(body.payments.reduce((sum, p) => sum + p.amount, 0))}${service}`,
        !sameLines(body.items, cart) || !!sent.since,
        true,
      );
      asking.current = false;
      void keptAnswered(unanswered.key);
      if (same) keptSales.set({ awaited: unanswered.key });
      return same;
    },
  };
}
