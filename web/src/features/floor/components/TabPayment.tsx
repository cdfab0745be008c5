import { useState } from "react";
import { Link } from "@/lib/router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import PaymentDialog from "@/components/PaymentDialog";
import MoneyInput from "@/components/MoneyInput";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Label } from "@/components/ui/input";
import { useT } from "@/lib/i18n";
import { errorText } from "@/lib/errors";
import { pageKeeper } from "@/lib/api/idempotency";
import { keyReused, sendOnceBooked } from "@/lib/api/send-once";
import type { Payment } from "@/lib/payment";
import type { Receipt } from "@/lib/receipt";
import { usePermission, useSession } from "@/lib/session";
import { floorKeys } from "../api/keys";
import { myShiftsQuery } from "../api/my-shifts";
import { payTab } from "../api/pay-tab";
import { payAmount, payBody } from "../rules";
import type { TabOrder } from "../types";

/** The tab's payment into the user's open shift of the tab's branch; loaded with the first payment. */
export default function TabPayment({
  order,
  serviceBp,
  onClose,
  onPaid,
}: {
  order: TabOrder;
  serviceBp: number | null;
  onClose: () => void;
  onPaid: (r: Receipt) => void;
}) {
  const t = useT();
  const can = usePermission();
  const qc = useQueryClient();
  const { modules } = useSession();
  const shifts = useQuery(myShiftsQuery);
  const [discountText, setDiscountText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const shift = (shifts.data ?? []).find((s) => s.branch_id === order.branch_id);
  const amount = payAmount(order, serviceBp, can("pos.discount.apply") ? discountText : "");
  const pay = useMutation({
    mutationFn: (payments: Payment[]) => {
      const body = payBody(shift?.id ?? "", payments, amount.discount);
      // The page's keeper outlives the dialog and the tab's screen: a payment sent again after a
      // lost answer goes under its key, and a payment booked under it is shown.
      // A tab is paid once: an earlier payment learnt booked is this tab's, and its own receipt is shown,
      // also when it is found on the way to "a new one" (nothing new is sent then). Every payment the shop
      // answers is a sale, owed its registration before it is shown.
      const send = (key: string, sent: typeof body) =>
        payTab(order.id, sent, key).then(async (reply) => {
          if (reply?.receipt) await import("@/lib/auto-print").then((m) => m.registerOwed(qc, reply.receipt, modules));
          return reply;
        });
      return sendOnceBooked(`tab-pay:${order.id}`, body, send, undefined, pageKeeper, true).then((b) => b.reply);
    },
    onSuccess: (reply) => onPaid(reply.receipt),
    onError: (e) => {
      // Nothing kept under the key was booked: the tab shows itself as the server holds it.
      if (keyReused(e)) {
        void qc.invalidateQueries({ queryKey: floorKeys.order(order.id) });
        void qc.invalidateQueries({ queryKey: floorKeys.allFloors });
      }
      setError(errorText(e, t.floor.payFailed));
    },
  });

  // Without the shifts there is nothing to pay into: say why instead of waiting for ever.
  if (shifts.isError && !shift) {
    return (
      <Dialog open onOpenChange={(o) => !o && onClose()}>
        <DialogContent role="alertdialog">
          <DialogHeader>
            <DialogTitle>{t.pos.payment}</DialogTitle>
            <DialogDescription>{errorText(shifts.error, t.common.error)}</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={onClose}>
              {t.common.close}
            </Button>
            <Button disabled={shifts.isFetching} onClick={() => void shifts.refetch()}>
              {t.common.retry}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    );
  }
  if (shifts.isSuccess && !shift) {
    return (
      <Dialog open onOpenChange={(o) => !o && onClose()}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t.floor.noShift}</DialogTitle>
            <DialogDescription>{t.floor.noShiftHint}</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Link className="btn btn-default btn-size-default" to="/pos">
              {t.floor.toPos}
            </Link>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    );
  }
  const extra = can("pos.discount.apply") ? (
    <div className="field">
      <Label htmlFor="tab-discount">{t.floor.discount}</Label>
      <MoneyInput id="tab-discount" data-scanner="amount" value={discountText} placeholder="0" aria-invalid={!amount.valid} onChange={setDiscountText} />
      {!amount.valid && <span className="error-text">{t.floor.discountTooBig}</span>}
    </div>
  ) : undefined;
  return (
    <PaymentDialog
      open
      total={amount.amount}
      busy={!shift || pay.isPending}
      error={error}
      extra={extra}
      onClose={onClose}
      onPay={(payments) => {
        setError(null);
        pay.mutate(payments);
      }}
    />
  );
}
