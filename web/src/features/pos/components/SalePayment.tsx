import { useMutation, useQueryClient } from "@tanstack/react-query";
import PaymentDialog from "@/components/PaymentDialog";
import { useT } from "@/lib/i18n";
import { isApiError } from "@/lib/api/errors";
import { keyReused, sendOnce, type IdempotencyKeeper } from "@/lib/api/idempotency";
import type { CartLine } from "@/lib/cart";
import type { Payment } from "@/lib/payment";
import type { Receipt } from "@/lib/receipt";
import { unansweredSale } from "@/lib/unanswered-sale";
import { posCatalogKey } from "../api/catalog";
import { postSale } from "../api/sale";
import type { OpenShift } from "../api/my-shifts";
import { saleBody } from "../sale-rules";

export interface SalePaymentProps {
  shift: OpenShift;
  cart: readonly CartLine[];
  total: number;
  dineIn: boolean;
  table: string;
  customerId: string | null;
  /** The screen's keeper: it outlives the dialog, so a re-sent cart reuses its key. */
  keeper: IdempotencyKeeper;
  error: string | null;
  setError: (e: string | null) => void;
  onClose: () => void;
  onSold: (receipt: Receipt) => void;
}

/** The payment dialog of the till and the sale it sends; loaded with the first payment. */
export default function SalePayment(p: SalePaymentProps) {
  const t = useT();
  const qc = useQueryClient();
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
      return sendOnce(p.keeper, body, (key) => postSale(body, key));
    },
    onSuccess: (reply) => {
      unansweredSale.forget();
      p.setError(null);
      p.onSold(reply.receipt);
      void qc.invalidateQueries({ queryKey: posCatalogKey(p.shift.branch_id) });
      void qc.invalidateQueries({ queryKey: ["shift", p.shift.id] });
    },
    onError: (e) => {
      // An unknown outcome kept the key; a sale left unanswered survives a switch to the offline
      // cashier, which warns before ringing it up again.
      if (p.keeper.attempt) unansweredSale.keep(p.keeper.attempt);
      else unansweredSale.forget();
      if (!isApiError(e)) {
        p.setError(t.pos.saleFailed);
        return;
      }
      if (e.code === "insufficient_stock" || e.code === "payment_total_mismatch" || keyReused(e)) {
        void qc.invalidateQueries({ queryKey: posCatalogKey(p.shift.branch_id) });
      }
      // The earlier attempt was booked: the shift's figures show it.
      if (keyReused(e)) void qc.invalidateQueries({ queryKey: ["shift", p.shift.id] });
      p.setError(e.message);
    },
  });
  return (
    <PaymentDialog
      open
      total={p.total}
      busy={sale.isPending}
      error={p.error}
      onClose={p.onClose}
      onPay={(payments) => sale.mutate(payments)}
    />
  );
}
