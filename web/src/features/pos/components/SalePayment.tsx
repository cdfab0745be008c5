import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import PaymentDialog from "@/components/PaymentDialog";
import { useT } from "@/lib/i18n";
import { registerOwed } from "@/lib/auto-print";
import { useSession } from "@/lib/session";
import { ApiError, isApiError } from "@/lib/api/errors";
import { pageKeeper } from "@/lib/api/idempotency";
import { keyReused, sendOnceBooked, type Booked } from "@/lib/api/send-once";
import { userMoves } from "@/lib/user-moves";
import { linesText, type CartLine, type SentItem } from "@/lib/cart";
import type { Payment } from "@/lib/payment";
import type { Receipt } from "@/lib/receipt";
import { atTill, keptSaleAttempts, keptVersion, MAX_KEPT_PURCHASES, newSaleFull, newSaleTarget, sendingOwner, unansweredSale } from "@/lib/unanswered-sale";
import { formatMoney } from "@/utils/money";
import { posCatalogKey } from "../api/catalog";
import { postSale } from "../api/sale";
import type { OpenShift } from "../api/my-shifts";
import { saleBody, sameGoods, type SaleBody } from "../sale-rules";
import { claim, completeKept, sendingFirst } from "../purchase-completer";
import { keptSales } from "../kept-sales";
import { keptAnswered, oweBookedReceipt } from "@/lib/owed";
import { refusalText } from "../kept-texts";

export interface SalePaymentProps {
  shift: OpenShift;
  cart: readonly CartLine[];
  total: number;
  dineIn: boolean;
  table: string;
  customerId: string | null;
  error: string | null;
  setError: (e: string | null) => void;
  focusAfterClose?: () => void;
  onClose: () => void;
  /** A purchase this dialog confirmed is kept under this key (its answer unknown). */
  onKept?: (key: string) => void;
  /**
   * The booked sale's receipt; `earlier` when it is an earlier cart's, booked under a lost reply: this cart was not sold.
   * `asked`: the cashier said this cart was the same request as the one left unanswered, which may have been another
   * customer's: its receipt is shown, not printed by itself.
   */
  onSold: (receipt: Receipt, earlier: Booked<SaleBody, unknown> | null, asked: boolean) => void;
}

type Modules = readonly string[] | undefined;

/** How a sale was paid, tendered sums aside: each method and amount. */
const paidAs = (payments: readonly Payment[]) => JSON.stringify((Array.isArray(payments) ? payments : []).map((x) => [x?.method, x?.amount]));

/**
 * Sends a sale and registers every sale the shop answers, also one learnt on the way and never shown;
 * its receipt is owed to the screen and the printer (`hold`: this dialog shows it itself meanwhile).
 */
const sendSale = (qc: QueryClient, modules: Modules, hold: (id: string) => void, target: string) => (key: string, body: SaleBody) =>
  // Marked with its cashier: the core carries it under that cashier's session alone.
  postSale(body, key, sendingOwner(pageKeeper.attempt(target)) ?? undefined).then(async (reply) => {
    // Owed where it outlives a crash before the booking is shown or its attempt forgotten, to the cashier
    // who confirmed it, in its shift.
    const here = atTill();
    const owner = here ? { ...here, shift: body.shift_id } : undefined;
    await registerOwed(qc, reply.receipt, modules, owner);
    hold(reply.receipt.id);
    await oweBookedReceipt(reply.receipt, body.items, owner);
    return reply;
  });

/** The payment dialog of the till and the sale it sends; loaded with the first payment. */
export default function SalePayment(p: SalePaymentProps) {
  const t = useT();
  const qc = useQueryClient();
  const session = useSession();
  // Opened on a sale whose reply never came, its goods in the cart: what was sent, and that its outcome is
  // unknown. Said only while it is so: the next customer's goods are no such sale (the till's notice tells
  // of the kept one), and a purchase the till completes meanwhile is unknown no more.
  const [openKey] = useState(
    () =>
      keptSaleAttempts().find(({ attempt }) => {
        const items = (attempt.sent[0]?.body as { items?: unknown } | null)?.items;
        return Array.isArray(items) && linesText(p.cart, items as SentItem[]) !== "";
      })?.attempt.key,
  );
  const keptNow = useSyncExternalStore(unansweredSale.subscribe, keptVersion);
  const open = useMemo(
    () => (openKey ? keptSaleAttempts().find(({ attempt }) => attempt.key === openKey)?.attempt.sent[0]?.shownAs : undefined),
    [openKey, keptNow],
  );
  // The purchase this dialog confirmed and the shop has not answered: completed by the till while the
  // dialog is open, its receipt is this dialog's sale (a press then would sell it twice).
  const mine = useRef<(() => void) | null | undefined>(null);
  const pressing = useRef(false);
  const own = (key: string) => {
    // A dialog already gone (the till turned to the offline cashier) leaves it to the till's notices.
    if (mine.current === undefined) return;
    mine.current?.();
    p.onKept?.(key);
    mine.current = claim(key, (receipt) => pressing.current || p.onSold(receipt, null, false));
  };
  // Receipts of this dialog's sales, told nowhere else while it is open (the screen holds them once it shows them).
  const held = useRef<string[]>([]);
  const hold = (id: string) => {
    keptSales.take(id);
    held.current.push(id);
  };
  useEffect(() => {
    mine.current = null;
    return () => {
      mine.current?.();
      mine.current = undefined;
      for (const id of held.current.splice(0)) keptSales.release(id);
    };
  }, []);
  async function pay(payments: Payment[]): Promise<{ receipt: Receipt | null; earlier: Booked<SaleBody, unknown> | null; asked: boolean }> {
    const body = saleBody({
      shiftId: p.shift.id,
      dineIn: p.dineIn,
      tableLabel: p.table,
      customerId: p.customerId,
      cart: p.cart,
      payments,
    });
    const shownAs = linesText(p.cart, body.items);
    // A purchase kept unanswered with these lines, in this shift: pressed again where it failed it is
    // a retry; otherwise only the cashier knows whether this is that purchase.
    const kept = keptSaleAttempts().find(
      (k) => k.attempt.sent.some((s) => sameGoods(s.body as SaleBody, body)) && (k.attempt.sent[0].body as SaleBody).shift_id === body.shift_id,
    );
    const k = kept?.attempt.sent[0];
    // Pressed again in the dialog where it failed (another tendered sum is no other goods): that purchase.
    let same = !!k && !pageKeeper.sentBeforeMovingOn(k.body, kept!.target);
    const asked = !!k && !same && !!userMoves.ask;
    // Other input since (the cart emptied) suggests the next purchase.
    if (asked) same = await userMoves.ask!(k.shownAs ?? shownAs, !!k.since || k.other !== userMoves.other);
    // Either answer says what this cart is: the kept purchase's booking, once learnt, is not asked about again.
    if (asked) await keptAnswered(kept!.attempt.key);
    if (kept && same) {
      // That purchase: no second sale; its kept body is completed under its key, and shown here.
      own(kept.attempt.key);
      // Another way of paying is not what was sent: the page does not send it, nor complete the kept body
      // in its name without saying so. The till completes that purchase as it was paid; the dialog says so.
      const paidBefore = (kept.attempt.sent[0].body as SaleBody).payments ?? [];
      if (paidAs(paidBefore) !== paidAs(payments)) {
        const paid = paidBefore.map((x) => `${t.methods[x.method] ?? x.method} ${formatMoney(x.amount)}`).join(", ");
        throw new ApiError(409, "sale_kept", t.kept.samePurchase(paid));
      }
      const outcomes = await completeKept(kept.target);
      const refused = outcomes.find((o) => "refused" in o);
      const booked = outcomes.find((o) => "receipt" in o);
      if (refused && !booked) throw new ApiError(refused.refused.status || 422, refused.refused.code, refusalText(t, refused.refused));
      return { receipt: booked?.receipt ?? null, earlier: null, asked };
    }
    // A purchase the till could not keep would be lost to a crash, or drop a kept one: refused unsent, and said.
    const full = newSaleFull(body, shownAs);
    if (full) throw new ApiError(409, "kept_full", full === "count" ? t.kept.full(MAX_KEPT_PURCHASES) : t.kept.fullBytes);
    // A new purchase: its own target, so never an earlier one's key.
    const target = newSaleTarget();
    sendingFirst(target, true);
    try {
      const booked = await sendOnceBooked(target, body, sendSale(qc, session.modules, hold, target), () => shownAs);
      return { receipt: booked.reply.receipt, earlier: booked.earlier ? booked : null, asked: false };
    } finally {
      // Left unanswered: this dialog's purchase, whoever completes it.
      const left = pageKeeper.attempt(target);
      if (left) own(left.key);
      sendingFirst(target, false);
    }
  }
  // A press while the purchase is on its way (a double click, a held Enter) is that press again: its outcome.
  const running = useRef<ReturnType<typeof pay> | null>(null);
  const sale = useMutation({
    mutationFn: (payments: Payment[]) => {
      pressing.current = true;
      running.current ??= pay(payments).finally(() => {
        pressing.current = false;
        running.current = null;
      });
      return running.current;
    },
    onSuccess: (sold) => {
      p.setError(null);
      // Completed by the till meanwhile: its receipt is on the screen already.
      if (sold.receipt) p.onSold(sold.receipt, sold.earlier, sold.asked);
      else p.onClose();
      void qc.invalidateQueries({ queryKey: posCatalogKey(p.shift.branch_id) });
      void qc.invalidateQueries({ queryKey: ["shift", p.shift.id] });
    },
    onError: (e) => {
      if (!isApiError(e)) {
        p.setError(t.pos.saleFailed);
        return;
      }
      if (e.code === "insufficient_stock" || e.code === "payment_total_mismatch" || keyReused(e)) {
        void qc.invalidateQueries({ queryKey: posCatalogKey(p.shift.branch_id) });
      }
      // Nothing kept under the key was booked: the shift's figures show what was.
      if (keyReused(e)) void qc.invalidateQueries({ queryKey: ["shift", p.shift.id] });
      p.setError(e.message);
    },
  });
  return (
    <PaymentDialog
      open
      total={p.total}
      busy={sale.isPending}
      error={p.error ?? (open ? t.idem.open(open) : null)}
      focusAfterClose={p.focusAfterClose}
      onClose={p.onClose}
      onPay={(payments) => sale.mutate(payments)}
    />
  );
}
