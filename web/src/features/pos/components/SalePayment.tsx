import { useState } from "react";
import { useMutation, useQueryClient, type QueryClient } from "@tanstack/react-query";
import PaymentDialog from "@/components/PaymentDialog";
import { useT } from "@/lib/i18n";
import { registerOwed } from "@/components/auto-print";
import { useSession } from "@/lib/session";
import { isApiError } from "@/lib/api/errors";
import { keyReused, outcomeUnknown, pageKeeper, sendOnceBooked, type Booked } from "@/lib/api/idempotency";
import { onlineState } from "@/lib/desktop/bridge";
import { linesText, type CartLine } from "@/lib/cart";
import type { Payment } from "@/lib/payment";
import type { Receipt } from "@/lib/receipt";
import { SALE_TARGET } from "@/lib/unanswered-sale";
import { posCatalogKey } from "../api/catalog";
import { postSale } from "../api/sale";
import type { OpenShift } from "../api/my-shifts";
import { saleBody, type SaleBody } from "../sale-rules";
import { keptSales } from "../kept-sales";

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
  /**
   * The booked sale's receipt; `earlier` when it is an earlier cart's, booked under a lost reply: this cart was not sold.
   * `asked`: the cashier said this cart was the same request as the one left unanswered, which may have been another
   * customer's: its receipt is shown, not printed by itself.
   */
  onSold: (receipt: Receipt, earlier: Booked<SaleBody, unknown> | null, asked: boolean) => void;
}

type Modules = readonly string[] | undefined;

/** Sends a sale and registers every sale the shop answers, also one learnt on the way and never shown. */
const sendSale = (qc: QueryClient, modules: Modules, sent?: (key: string) => void) => (key: string, body: SaleBody) =>
  postSale(body, key).then((reply) => {
    sent?.(key);
    // Owed where it outlives a crash before the booking is shown or its attempt forgotten.
    return registerOwed(qc, reply.receipt, modules).then(() => reply);
  });

/** The payment dialog of the till and the sale it sends; loaded with the first payment. */
export default function SalePayment(p: SalePaymentProps) {
  const t = useT();
  const qc = useQueryClient();
  const session = useSession();
  // Opened on a sale whose reply never came: what was sent, and that its outcome is unknown.
  const [open] = useState(() => pageKeeper.attempt(SALE_TARGET)?.sent.at(-1)?.shownAs);
  const sale = useMutation({
    mutationFn: (payments: Payment[]) => {
      const body = saleBody({
        shiftId: p.shift.id,
        dineIn: p.dineIn,
        tableLabel: p.table,
        customerId: p.customerId,
        cart: p.cart,
        payments,
      });
      // The page's keeper outlives this dialog: a cart paid again after a lost reply goes under the
      // same key, and an earlier cart booked under it is learnt and shown as itself; this one was not sold.
      // Every sale the shop answers is registered, also one learnt on the way that is never shown.
      const asked = pageKeeper.sentBeforeMovingOn(body, SALE_TARGET) ? pageKeeper.attempt(SALE_TARGET)?.key : undefined;
      let key = "";
      return sendOnceBooked(SALE_TARGET, body, sendSale(qc, session.modules, (k) => (key = k)), (b) => linesText(p.cart, b.items)).then((booked) => ({
        receipt: booked.reply.receipt,
        earlier: booked.earlier ? booked : null,
        asked: key === asked,
      }));
    },
    onSuccess: (sold) => {
      p.setError(null);
      p.onSold(sold.receipt, sold.earlier, sold.asked);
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

/**
 * No second sale is made of the purchase: the kept body is sent again under its key as soon as the
 * server answers, and the server books it then or answers the booking it holds. Registered at once,
 * as every sale the page learns of; the online cashier shows and prints it.
 */
export function awaitKeptSale(key: string, qc: QueryClient, modules: Modules): void {
  const { set, get } = keptSales;
  set({ asked: key, awaited: key });
  const complete = async () => {
    const open = pageKeeper.attempt(SALE_TARGET);
    if (!onlineState.get() || get().awaited !== key) return;
    // Answered meanwhile (the online cashier sent it again): nothing is left to complete.
    if (!open || open.key !== key) return void (stop(), set({ awaited: null }));
    const body = open.sent.at(-1)?.body as SaleBody;
    // The cashier has answered already that this is the same purchase: a retry, not a question.
    pageKeeper.keyFor(body, SALE_TARGET);
    try {
      const booked = await sendOnceBooked(SALE_TARGET, body, sendSale(qc, modules));
      stop();
      set({ awaited: null, done: booked.reply.receipt });
    } catch (e) {
      // Lost again: the server's next answer tries again.
      if (outcomeUnknown(e)) return;
      stop();
      set({ awaited: null, done: String((e as Error).message) });
    }
  };
  const stop = onlineState.subscribe(() => void complete());
  void complete();
}
