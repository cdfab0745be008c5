/*
 * Before a cart is paid, each purchase the cashier has not seen through that shares a line with it is asked
 * about in turn (the rule is `nextQuestion`), so that it is not sold twice. The answers stand for the cart;
 * one about a booked purchase stands for good.
 */
import { useCallback, useEffect, useRef, type Dispatch, type SetStateAction } from "react";
import { useT } from "@/lib/i18n";
import { type CartLine, type SentItem } from "@/lib/cart";
import { forgetRefusal, keptAnswered, owedRefusals, questionAnswered } from "@/lib/owed";
import { unansweredSale } from "@/lib/unanswered-sale";
import { useEmptied, userMoves } from "@/lib/user-moves";
import { afterAnswer, nextQuestion, questionText } from "../paid-again";
import { tillPurchases } from "../till-purchases";

interface HeldQuestion {
  /** The cashier's open shift; the offline cashier asks about none of the kept ones (it asks its own question). */
  shiftId?: string;
  cart: CartLine[];
  setCart: Dispatch<SetStateAction<CartLine[]>>;
  /** Opens the payment of the cart as it is after the answers. */
  pay: () => void;
}

/** The cart emptied while a sale's reply is missing: a cart paid after it is likely a new purchase. */
export function useEmptiedSince(count: number) {
  const emptied = useRef(false);
  useEffect(() => {
    if (count === 0 && unansweredSale.get()) emptied.current = true;
  }, [count]);
  // The page's keeper hears it too: the same cart paid after it suggests "a new one".
  useEmptied(count);
  return {
    emptiedSince: () => emptied.current,
    /** A sale was booked: the next cart is not asked about the emptying before it. */
    sold: () => void (emptied.current = false),
  };
}

export function useHeldQuestion({ shiftId, cart, setCart, pay }: HeldQuestion) {
  const t = useT();
  // What this cart stands for: the purchases answered for it, the lines rung up again from a refusal, and
  // the purchases confirmed from it (a refusal of one is acted on once the cart is paid).
  const answered = useRef(new Set<string>());
  const rung = useRef<SentItem[]>([]);
  const confirmed = useRef(new Set<string>());
  useEffect(() => {
    if (cart.length > 0) return;
    answered.current.clear();
    rung.current = [];
    confirmed.current.clear();
  }, [cart.length]);

  const asking = useRef(false);
  const openPayment = useCallback(async () => {
    if (asking.current) return;
    let now = cart;
    asking.current = true;
    try {
      for (;;) {
        // Read afresh before each question: the till may have completed a kept purchase meanwhile. The offline
        // cashier asks its own question about a kept one.
        const all = await tillPurchases();
        const purchases = shiftId === undefined ? all.filter((p) => p.state !== "kept") : all;
        const q = nextQuestion(now, purchases, { shift: shiftId, rung: rung.current, answered: answered.current });
        if (!q || !userMoves.askHeld) break;
        const keep = await userMoves.askHeld(questionText(t, q));
        // Closed unanswered: the cart stays, nothing is paid, and the question is asked again at the next press.
        if (keep === null) return;
        answered.current.add(q.purchase.id);
        if (q.purchase.state === "booked") void questionAnswered(q.purchase.id);
        else void keptAnswered(q.purchase.id);
        if (!keep) {
          now = afterAnswer(now, q, true);
          setCart(now);
          if (now.length === 0) return;
        }
      }
    } finally {
      asking.current = false;
    }
    pay();
  }, [cart, t, pay, shiftId]);

  return {
    openPayment,
    /** Lines rung up again from a refused purchase: they are that purchase, never taken out by an answer. */
    rungAgain: (items: readonly SentItem[]) => void (rung.current = [...rung.current, ...items]),
    /** A purchase confirmed from this cart, kept under this key. */
    confirmedAs: (key: string) => void confirmed.current.add(key),
    /** This cart was booked: its purchases refused before are acted on. */
    sold() {
      const keys = [...confirmed.current];
      if (keys.length === 0) return;
      void owedRefusals().then((list) => {
        for (const r of list) if (keys.some((k) => r.key.startsWith(`${k}:`))) void forgetRefusal(r.key);
      });
    },
  };
}
