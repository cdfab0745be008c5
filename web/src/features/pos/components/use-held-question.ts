/*
 * Before a cart is paid: the cashier is asked whether lines it shares with a purchase the till keeps, or
 * completed by itself, or booked before a restart, are that purchase, so that it is not sold twice.
 */
import { useCallback, useEffect, useRef, useSyncExternalStore, type Dispatch, type SetStateAction } from "react";
import { useT } from "@/lib/i18n";
import { linesText, withoutItems, type CartLine, type SentItem } from "@/lib/cart";
import { keptLines, keptSaleAttempts, keptShift, keptTotal, keptVersion, unansweredSale } from "@/lib/unanswered-sale";
import { useEmptied, userMoves } from "@/lib/user-moves";
import { paidBeforeAnswered, paidBeforeStart, useOwedRefusals } from "@/lib/owed";
import { formatMoney } from "@/utils/money";
import { sameGoods, type SaleBody } from "../sale-rules";

/** A purchase whose lines the cart may hold: kept unanswered, or completed by the till while they stayed in the cart. */
interface HeldPurchase {
  key: string;
  lines: string;
  total: number;
  items: readonly SentItem[];
  done: boolean;
}

interface HeldQuestion {
  shiftId: string;
  cart: CartLine[];
  setCart: Dispatch<SetStateAction<CartLine[]>>;
  /** Opens the payment of the cart as it is after the answers. */
  pay: () => void;
}

export function useHeldQuestion({ shiftId, cart, setCart, pay }: HeldQuestion) {
  const t = useT();
  // The cart emptied while a sale's reply is missing: a cart paid after it is likely a new purchase.
  const emptied = useRef(false);
  useEffect(() => {
    if (cart.length === 0 && unansweredSale.get()) emptied.current = true;
  }, [cart.length]);
  // The page's keeper hears it too: the same cart paid after it suggests "a new one".
  useEmptied(cart.length);
  // The cashier's purchases of this shift the till keeps, and those it completed by itself while their
  // lines stayed in the cart: a payment of a cart that holds their lines asks first whether they are
  // that purchase. The cart emptied ends both the completed ones and the answers given.
  const keptNow = useSyncExternalStore(unansweredSale.subscribe, keptVersion);
  const owedRefused = useOwedRefusals();
  const heldKept = useRef(new Map<string, HeldPurchase>());
  const heldDone = useRef(new Map<string, HeldPurchase>());
  const heldAnswered = useRef(new Set<string>());
  useEffect(() => {
    const now = new Map<string, HeldPurchase>();
    for (const { attempt: a } of keptSaleAttempts()) {
      const items = (a.sent[0].body as { items?: SentItem[] } | null)?.items;
      if (keptShift(a) === shiftId && Array.isArray(items)) now.set(a.key, { key: a.key, lines: keptLines(a), total: keptTotal(a), items, done: false });
    }
    const refused = new Set(owedRefused.map((r) => r.key));
    for (const [key, gone] of heldKept.current) {
      if (!now.has(key) && !refused.has(key) && cart.length > 0) heldDone.current.set(key, { ...gone, done: true });
    }
    heldKept.current = now;
  }, [keptNow]);
  useEffect(() => {
    if (cart.length > 0) return;
    heldDone.current.clear();
    heldAnswered.current.clear();
  }, [cart.length]);

  const asking = useRef(false);
  const openPayment = useCallback(async () => {
    if (asking.current) return;
    // A kept purchase with the very same goods is asked about at the press, as that purchase.
    const held = [...heldKept.current.values(), ...heldDone.current.values()].find(
      (h) => !heldAnswered.current.has(h.key) && (h.done || !sameGoods({ items: h.items as SaleBody["items"] }, { items: cart.map((l) => ({ variant_id: l.variantId, qty: l.qty, modifier_ids: [...l.modifierIds] })) })) && linesText(cart, h.items) !== "",
    );
    let now = cart;
    if (held && userMoves.askHeld) {
      const what = linesText(now, held.items);
      const say = held.done ? t.keptOwner.heldDone : t.keptOwner.heldAsk;
      asking.current = true;
      const keep = await userMoves.askHeld(say(what, held.lines, formatMoney(held.total)), emptied.current).finally(() => (asking.current = false));
      heldAnswered.current.add(held.key);
      if (!keep) {
        now = withoutItems(now, held.items);
        setCart(now);
        if (now.length === 0) return;
      }
    }
    // A purchase paid before a restart (its receipt shown after it): a cart with its goods may be that
    // purchase rung up again. Asked once each, the likelier answer "that was it"; what the cashier says stands.
    const before = paidBeforeStart().find((p) => linesText(now, p.items) !== "");
    if (before && userMoves.askHeld) {
      const what = linesText(now, before.items);
      const paid = before.receipt.payload;
      const total = typeof paid?.total_amount === "number" ? paid.total_amount : 0;
      asking.current = true;
      const keep = await userMoves
        .askHeld(t.kept.paidBeforeAsk(what, String(paid?.document_number ?? ""), formatMoney(total)), false)
        .finally(() => (asking.current = false));
      paidBeforeAnswered(before.receipt.id);
      if (!keep) {
        now = withoutItems(now, before.items);
        setCart(now);
        if (now.length === 0) return;
      }
    }
    pay();
  }, [cart, t, pay]);

  return {
    openPayment,
    /** Whether the cart was emptied since a sale's reply went missing: then a cart is likelier a new purchase. */
    emptiedSince: () => emptied.current,
    /** A sale was booked: the cart paid next is not asked about the emptying before it. */
    sold: () => void (emptied.current = false),
  };
}
