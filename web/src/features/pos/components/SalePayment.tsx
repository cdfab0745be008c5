import { useState } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import PaymentDialog from "@/components/PaymentDialog";
import { useT } from "@/lib/i18n";
import { isApiError } from "@/lib/api/errors";
import { keyReused, pageKeeper, sendOnceBooked, type Booked } from "@/lib/api/idempotency";
import { linesText, type CartLine } from "@/lib/cart";
import type { Payment } from "@/lib/payment";
import type { Receipt } from "@/lib/receipt";
import { SALE_TARGET } from "@/lib/unanswered-sale";
import { posCatalogKey } from "../api/catalog";
import { postSale } from "../api/sale";
import type { OpenShift } from "../api/my-shifts";
import { saleBody, type SaleBody } from "../sale-rules";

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
  /** The booked sale's receipt; `earlier` when it is an earlier cart's, booked under a lost reply: this cart was not sold. */
  onSold: (receipt: Receipt, earlier: Booked<SaleBody, unknown> | null) => void;
}

/** The payment dialog of the till and the sale it sends; loaded with the first payment. */
export default function SalePayment(p: SalePaymentProps) {
  const t = useT();
  const qc = useQueryClient();
  // Opened on a sale whose reply never came: what was sent, and that its outcome is unknown.
  const [open] = useState(() => pageKeeper.attempt(SALE_TARGET)?.sent.at(-1)?.what);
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
      return sendOnceBooked(SALE_TARGET, body, (key, sent) => postSale(sent, key), (b) => linesText(p.cart, b.items)).then(
        (booked) => ({ receipt: booked.reply.receipt, earlier: booked.earlier ? booked : null }),
      );
    },
    onSuccess: (sold) => {
      p.setError(null);
      p.onSold(sold.receipt, sold.earlier);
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
