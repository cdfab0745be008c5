import { lazy, Suspense, useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import Receipt, { PrintButton } from "@/components/Receipt";
import FiscalNotice, { fiscalResultOf, useFiscal } from "@/components/FiscalNotice";
import { refreshOrderViews } from "@/components/order-ui/api";
import { ScanRefusedNote } from "@/components/ScanRefusedNote";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { isApiError } from "@/lib/api/errors";
import { useT } from "@/lib/i18n";
import { pageKeeper } from "@/lib/api/idempotency";
import { keyReused, sendOnceBooked } from "@/lib/api/send-once";
import type { Payment } from "@/lib/payment";
import type { Receipt as ReceiptRecord } from "@/lib/receipt";
import { replaceShown } from "@/lib/receipt-shown";
import { useSession } from "@/lib/session";
import { formatTime } from "@/utils/dates";
import { formatMoney } from "@/utils/money";
import { formatPhone } from "@/utils/phone";
import type { OpenShift } from "../api/my-shifts";
import { pickupQueueQuery, postHandover, type PickupOrder } from "../api/pickup";
import "../people.css";

const PaymentDialog = lazy(() => import("@/components/PaymentDialog"));

/** Ready pickup orders handed to their customers against payment, with the receipt; orders still being prepared below. */
export default function PickupDialog({ shift, onClose }: { shift: OpenShift; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const session = useSession();
  const zone = session.tenant.timezone;
  const queue = useQuery(pickupQueueQuery(shift.branch_id, "confirmed,ready"));
  const [paying, setPaying] = useState<PickupOrder | null>(null);
  const [payError, setPayError] = useState<string | null>(null);
  const [receipt, setReceipt] = useState<ReceiptRecord | null>(null);
  const fiscal = useFiscal(receipt, session.modules);
  const result = fiscalResultOf(fiscal);

  const handover = useMutation({
    mutationFn: ({ order, payments }: { order: PickupOrder; payments: Payment[] }) => {
      const body = { shift_id: shift.id, payments };
      // An order is paid once: an earlier payment learnt booked is this order's, and its own receipt is shown,
      // also when it is found on the way to "a new one" (nothing new is sent then). Every handover the shop
      // answers is a sale, owed its registration before it is shown.
      const send = (key: string, sent: typeof body) =>
        postHandover(order.id, sent, key).then(async (reply) => {
          if (reply?.receipt) await import("@/lib/auto-print").then((m) => m.registerOwed(qc, reply.receipt, session.modules));
          return reply;
        });
      return sendOnceBooked(`handover:${order.id}`, body, send, undefined, pageKeeper, true).then((b) => b.reply);
    },
    onSuccess: (reply) => {
      setPaying(null);
      setReceipt(reply.receipt);
      void refreshOrderViews(qc, reply.order?.id);
      void qc.invalidateQueries({ queryKey: ["pos-catalog"] });
      void qc.invalidateQueries({ queryKey: ["shift", shift.id] });
    },
    onError: (e, { order }) => {
      // Nothing kept under the key was booked: the queue shows the order as the server holds it.
      if (keyReused(e)) {
        void refreshOrderViews(qc, order.id);
        void qc.invalidateQueries({ queryKey: ["shift", shift.id] });
      }
      setPayError(isApiError(e) ? e.message : t.pickup.failed);
    },
  });

  const orders = queue.data ?? [];
  const ready = orders.filter((o) => o.status === "ready");
  const preparing = orders.filter((o) => o.status === "confirmed");

  return (
    <Dialog open onOpenChange={(o) => !o && !handover.isPending && onClose()}>
      <DialogContent className="pickup-dialog">
        <DialogHeader>
          <DialogTitle>{t.pickup.title}</DialogTitle>
          <DialogDescription>{t.pickup.hint}</DialogDescription>
        </DialogHeader>
        <ScanRefusedNote />
        {receipt ? (
          <>
            <Receipt receipt={receipt} fiscal={result} />
            <FiscalNotice state={fiscal} />
            <DialogFooter>
              <PrintButton receipt={receipt} onPrinted={(printed) => setReceipt(replaceShown(printed))} fiscal={result} />
              <Button variant="outline" onClick={() => setReceipt(null)}>
                {t.common.back}
              </Button>
            </DialogFooter>
          </>
        ) : (
          <div className="stack">
            {queue.isSuccess && ready.length === 0 && <p className="muted">{t.pickup.noneReady}</p>}
            {ready.map((o) => (
              <div key={o.id} className="pickup-row row gap" aria-label={`№ ${o.number}`}>
                <div className="pickup-who">
                  <div className="strong">
                    № {o.number} · {o.customer_name || t.pickup.customer}
                  </div>
                  <div className="small muted">
                    {formatPhone(o.customer_phone)} · {t.pickup.lines(o.item_count ?? 0)}
                  </div>
                </div>
                <Button
                  onClick={() => {
                    setPayError(null);
                    setPaying(o);
                  }}
                >
                  {t.pickup.handOver} · {formatMoney(o.total_amount ?? 0)}
                </Button>
              </div>
            ))}
            {preparing.length > 0 && (
              <section className="stack" aria-label={t.pickup.preparing}>
                <h3 className="small muted">{t.pickup.preparing}</h3>
                {preparing.map((o) => {
                  const at = o.scheduled_for ? Date.parse(o.scheduled_for) : NaN;
                  return (
                    <div key={o.id} className="small">
                      № {o.number} · {o.customer_name || formatPhone(o.customer_phone)}
                      {Number.isFinite(at) ? ` ${t.pickup.at(formatTime(at, zone))}` : ""}
                    </div>
                  );
                })}
              </section>
            )}
          </div>
        )}
        <Suspense fallback={null}>
          {paying && (
            <PaymentDialog
              open
              total={paying.total_amount ?? 0}
              busy={handover.isPending}
              error={payError}
              onClose={() => setPaying(null)}
              onPay={(payments) => handover.mutate({ order: paying, payments })}
            />
          )}
        </Suspense>
      </DialogContent>
    </Dialog>
  );
}
