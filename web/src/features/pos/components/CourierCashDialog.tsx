import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "@/components/ui/toast";
import MoneyInput from "@/components/MoneyInput";
import { OpenAttempt } from "@/components/Attempt";
import { ScanRefusedNote } from "@/components/ScanRefusedNote";
import { couriersQuery, type Courier } from "@/components/order-ui/api";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input, Label } from "@/components/ui/input";
import { isApiError } from "@/lib/api/errors";
import { useT } from "@/lib/i18n";
import { keyReused, sendOnce } from "@/lib/api/send-once";
import { formatMoney, somPlain } from "@/utils/money";
import type { OpenShift } from "../api/my-shifts";
import { postSettlement, type SettlementBody } from "../api/courier-settlement";
import "../people.css";
import "@/components/order-ui/order-ui.css";
import { settlementCheck } from "../people-rules";

/** The shop's cash a courier collected, taken into the till: not new revenue. */
export default function CourierCashDialog({ shift, onClose }: { shift: OpenShift; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const couriers = useQuery(couriersQuery(shift.branch_id));
  const [chosen, setChosen] = useState<Courier | null>(null);
  const [amountText, setAmountText] = useState("");
  const [note, setNote] = useState("");
  const [error, setError] = useState<string | null>(null);

  const settle = useMutation({
    // One key for this courier's cash until an attempt is answered, in this dialog or the next one.
    mutationFn: (body: SettlementBody) =>
      sendOnce(`courier-cash:${body.courier_user_id}`, body, (key, sent) => postSettlement(sent, key), (b) =>
        `${list.find((c) => c.id === b.courier_user_id)?.display_name ?? ""} ${formatMoney(b.amount)}`),
    onMutate: () => setError(null),
    onSuccess: (reply) => {
      toast.success(t.pickup.settled(formatMoney(reply.amount), formatMoney(reply.balance_amount)));
      void qc.invalidateQueries({ queryKey: ["couriers"] });
      void qc.invalidateQueries({ queryKey: ["shift", shift.id] });
      setChosen(null);
      setAmountText("");
      setNote("");
    },
    onError: (e) => {
      // Nothing kept under the key was booked: the couriers' balances show what was.
      if (keyReused(e)) {
        void qc.invalidateQueries({ queryKey: ["couriers"] });
        void qc.invalidateQueries({ queryKey: ["shift", shift.id] });
      }
      setError(isApiError(e) ? e.message : t.common.error);
    },
  });

  const list = couriers.data ?? [];
  const balance = chosen?.balance_amount ?? 0;
  const check = settlementCheck(amountText, balance);

  return (
    <Dialog open onOpenChange={(o) => !o && !settle.isPending && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.pickup.courierTitle}</DialogTitle>
          <DialogDescription>{t.pickup.courierHint}</DialogDescription>
        </DialogHeader>
        <ScanRefusedNote />
        {chosen === null ? (
          <div className="stack">
            {couriers.isSuccess && list.length === 0 && <p className="muted">{t.pickup.noCouriers}</p>}
            {list.map((c) => (
              <Button
                key={c.id}
                variant="outline"
                className="courier-choice"
                disabled={!(c.balance_amount > 0)}
                onClick={() => {
                  setChosen(c);
                  setAmountText(somPlain(c.balance_amount));
                  setError(null);
                }}
              >
                <span>{c.display_name}</span>
                <span className="small">{c.balance_amount > 0 ? t.pickup.holding(formatMoney(c.balance_amount)) : t.pickup.noCash}</span>
              </Button>
            ))}
          </div>
        ) : (
          <form
            className="form-stack"
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              if (!check.canSend || check.amount === null || settle.isPending) return;
              settle.mutate({ courier_user_id: chosen.id, shift_id: shift.id, amount: check.amount, note: note.trim() });
            }}
          >
            <div className="row gap">
              <span className="strong">{chosen.display_name}</span>
              <span className="muted">{t.pickup.holdingLabel}</span>
              <span>{formatMoney(balance)}</span>
            </div>
            <OpenAttempt key={chosen.id} target={`courier-cash:${chosen.id}`} />
            <Label htmlFor="courier-cash-amount">{t.pickup.amount}</Label>
            <MoneyInput
              id="courier-cash-amount"
              data-scanner="amount"
              autoFocus
              value={amountText}
              onChange={setAmountText}
              aria-invalid={check.invalid || undefined}
            />
            {(check.amount ?? 0) > balance && <p className="error-text">{t.pickup.overHeld}</p>}
            {check.remainder !== null && <p className="small muted">{t.pickup.remains(formatMoney(check.remainder))}</p>}
            <Label htmlFor="courier-cash-note">{t.common.note}</Label>
            <Input id="courier-cash-note" value={note} onChange={(e) => setNote(e.target.value)} />
            {error && (
              <p className="error-text" role="alert">
                {error}
              </p>
            )}
            <div className="row gap end">
              <Button type="button" variant="outline" disabled={settle.isPending} onClick={() => setChosen(null)}>
                {t.common.back}
              </Button>
              <Button type="submit" disabled={!check.canSend || settle.isPending}>
                {t.pickup.receive}
              </Button>
            </div>
          </form>
        )}
      </DialogContent>
    </Dialog>
  );
}
