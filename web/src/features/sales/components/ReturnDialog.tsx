import { useState } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { errorMarks, FieldError } from "@/components/required-fields";
import { OpenAttempt } from "@/components/Attempt";
import Receipt, { PrintButton, type ReceiptRecord } from "@/components/Receipt";
import FiscalNotice, { fiscalResultOf, useFiscal } from "@/components/FiscalNotice";
import { useT } from "@/lib/i18n";
import { isApiError } from "@/lib/api/errors";
import { pageKeeper } from "@/lib/api/idempotency";
import { keyReused, sendOnceBooked } from "@/lib/api/send-once";
import { useSession } from "@/lib/session";
import { formatQty } from "@/utils/qty";
import { createReturn, type ReturnReply } from "../api/create-return";
import { orderKey } from "../api/order";
import { checkReturn, firstRefundMethod, refundMethods, returnableQty, type ReturnBody } from "../rules";
import type { Order } from "../types";

/** The return of some of the order's lines; after it, the return's receipt with its fiscal refund. */
export default function ReturnDialog({ order, onClose }: { order: Order; onClose: () => void }) {
  const t = useT();
  const session = useSession();
  const qc = useQueryClient();
  const [qty, setQty] = useState<Record<string, string>>({});
  const [method, setMethod] = useState(() => firstRefundMethod(order));
  const [restock, setRestock] = useState(true);
  const [reason, setReason] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [receipt, setReceipt] = useState<ReceiptRecord | null>(null);
  // An earlier return, whose reply was lost, learnt booked: shown as itself above the input, which it did not book.
  const [earlier, setEarlier] = useState<{ what: string; receipt: ReceiptRecord | null } | null>(null);
  const check = checkReturn(order, { qty, method, restock, reason });
  const fiscal = useFiscal(receipt, session.modules);
  const result = fiscalResultOf(fiscal);
  const earlierFiscal = useFiscal(earlier?.receipt ?? null, session.modules);
  const earlierResult = fiscalResultOf(earlierFiscal);

  // Every return the shop answers is registered as its refund, also an earlier one learnt on the way.
  const registered = async (reply: ReturnReply) => {
    if (reply?.receipt) await import("@/lib/auto-print").then((m) => m.registerOwed(qc, reply.receipt, session.modules));
    return reply;
  };
  const send = useMutation({
    // Every attempt at this receipt until one is answered carries one key, in this dialog or the
    // next one: a return booked under a lost reply is never booked again, and the one booked is shown.
    // Found booked on the way to another input (or "a new one"), it is shown, and that input waits for its press.
    mutationFn: (body: ReturnBody) =>
      sendOnceBooked(
        `return:${order.id}`,
        body,
        (key, sent) => createReturn(order.id, sent, key).then(registered),
        (b) =>
          b.items
            .map((r) => {
              const i = order.items?.find((x) => x?.id === r.order_item_id);
              return `${i?.product_name ?? ""} ${formatQty(r.qty, i?.unit ?? "")}`;
            })
            .join(", "),
        pageKeeper,
        true,
      ),
    onSuccess: ({ reply, earlier: found, shownAs }) => {
      setError(null);
      if (reply?.order) qc.setQueryData(orderKey(order.id), reply.order);
      void qc.invalidateQueries({ queryKey: ["orders"] });
      if (found) setEarlier({ what: shownAs ?? "", receipt: reply?.receipt ?? null });
      else setReceipt(reply?.receipt ?? null);
    },
    onError: (e) => {
      // Nothing kept under the key was booked: the order shows what was returned.
      if (keyReused(e)) {
        void qc.invalidateQueries({ queryKey: orderKey(order.id) });
        void qc.invalidateQueries({ queryKey: ["orders"] });
      }
      setError(isApiError(e) && e.message ? e.message : t.common.error);
    },
  });

  const methods = t.methods as Record<string, string>;
  const items = Array.isArray(order.items) ? order.items.filter((i) => i && typeof i.id === "string") : [];
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        {receipt ? (
          <>
            <DialogHeader>
              <DialogTitle>{t.sales.returnDone}</DialogTitle>
            </DialogHeader>
            <Receipt receipt={receipt} fiscal={result} />
            <FiscalNotice state={fiscal} />
            <DialogFooter>
              <PrintButton receipt={receipt} onPrinted={setReceipt} fiscal={result} />
              <Button onClick={onClose}>{t.common.close}</Button>
            </DialogFooter>
          </>
        ) : (
          <form
            className="stack"
            onSubmit={(e) => {
              e.preventDefault();
              if (check.ready && !send.isPending) send.mutate(check.body);
            }}
          >
            <DialogHeader>
              <DialogTitle>{t.sales.returnTitle(order.number ?? "")}</DialogTitle>
              <DialogDescription>{t.sales.returnHint}</DialogDescription>
            </DialogHeader>
            <OpenAttempt target={`return:${order.id}`} />
            {earlier && (
              <section className="stack" aria-label={t.sales.returnDone}>
                <p role="status" className="error-text">
                  {t.idem.booked(earlier.what)}
                </p>
                {earlier.receipt && (
                  <>
                    <Receipt receipt={earlier.receipt} fiscal={earlierResult} />
                    <FiscalNotice state={earlierFiscal} />
                    <PrintButton receipt={earlier.receipt} onPrinted={(r) => setEarlier({ ...earlier, receipt: r })} fiscal={earlierResult} />
                  </>
                )}
              </section>
            )}
            {items.map((i) => {
              const name = (i.product_name ?? "") + (i.variant_name ? ` · ${i.variant_name}` : "");
              const left = returnableQty(i);
              const problem = check.problems[i.id];
              const why =
                problem === "tooMuch" ? t.sales.returnTooMuch(formatQty(left, i.unit ?? "")) : problem ? t.sales.returnQtyInvalid : null;
              return (
                <div key={i.id} className="return-row">
                  <div>
                    <div>{name}</div>
                    <div className="muted small">{t.sales.returnable(formatQty(left, i.unit ?? ""))}</div>
                  </div>
                  <Input
                    inputMode="decimal"
                    placeholder="0"
                    disabled={left <= 0}
                    aria-label={t.sales.returnQtyLabel(name)}
                    aria-invalid={check.invalid.includes(i.id) || undefined}
                    {...errorMarks(`return-${i.id}-error`, why)}
                    value={qty[i.id] ?? ""}
                    onChange={(e) => setQty((q) => ({ ...q, [i.id]: e.target.value }))}
                  />
                  <FieldError id={`return-${i.id}-error`} text={why} />
                </div>
              );
            })}
            <div className="return-methods">
              {refundMethods(order).map((m) => (
                <Button key={m} variant={m === method ? "default" : "outline"} aria-pressed={m === method} onClick={() => setMethod(m)}>
                  {t.sales.refundVia(methods[m] ?? m)}
                </Button>
              ))}
            </div>
            <label className="check">
              <input type="checkbox" checked={restock} onChange={(e) => setRestock(e.target.checked)} />
              <span>{t.sales.restock}</span>
            </label>
            <label className="field">
              <span className="label">{t.common.reason}</span>
              <Input
                aria-label={t.common.reason}
                value={reason}
                placeholder={t.sales.reasonPlaceholder}
                {...errorMarks("return-reason-error", check.reasonMissing ? t.sales.returnReasonNeeded : null)}
                onChange={(e) => setReason(e.target.value)}
              />
              <FieldError id="return-reason-error" text={check.reasonMissing ? t.sales.returnReasonNeeded : null} />
            </label>
            {error && (
              <p role="alert" className="warning-box">
                {error}
              </p>
            )}
            <DialogFooter>
              <Button type="submit" disabled={!check.ready || send.isPending}>
                {t.sales.confirmReturn}
              </Button>
            </DialogFooter>
          </form>
        )}
      </DialogContent>
    </Dialog>
  );
}
