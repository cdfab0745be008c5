import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input, Label } from "@/components/ui/input";
import { toast } from "@/components/ui/toast";
import { useOneAction } from "@/lib/one-action";
import { useT } from "@/lib/i18n";
import { usePermission } from "@/lib/session";
import { formatMoney } from "@/utils/money";
import { formatPhone } from "@/utils/phone";
import { couriersQuery, postJobAction, postOrderAction, refreshOrderViews, type OrderActionBody } from "./api";
import { orderButtons, statusName, statusVariant, type QueueOrder } from "./order-rules";
import "./order-ui.css";

export function StatusBadge({ status }: { status: string }) {
  const t = useT();
  return <Badge variant={statusVariant(status)}>{statusName(t.orders, status)}</Badge>;
}

/** The order's action buttons by permission and state; a failed action is told in a notice (it outlives the card). */
export function OrderActions({ order, compact = false }: { order: QueueOrder; compact?: boolean }) {
  const t = useT();
  const can = usePermission();
  const qc = useQueryClient();
  const [dialog, setDialog] = useState<"cancel" | "courier" | null>(null);
  const act = useOneAction({
    run: (body: OrderActionBody) => postOrderAction(order.id, body),
    onAnswer: (reply) => qc.setQueryData(["order", order.id], reply),
    reread: () => refreshOrderViews(qc, order.id),
    tell: toast.error,
  });
  const redispatch = useOneAction({
    run: (jobId: string) => postJobAction(jobId, { action: "redispatch" }),
    reread: () => refreshOrderViews(qc, order.id),
    tell: toast.error,
  });
  const buttons = orderButtons(order, can);
  if (buttons.length === 0) return null;
  const size = compact ? "sm" : "default";
  const busy = act.busy || redispatch.busy;
  return (
    <div className="order-actions">
      <div className="row gap wrap">
        {buttons.map((b) => {
          if (b.kind === "order") {
            const label =
              b.action === "confirm" ? t.orders.confirm : b.action === "start_preparing" ? t.orders.startPreparing : t.orders.ready;
            return (
              <Button
                key={b.action}
                size={size}
                variant={b.action === "start_preparing" ? "outline" : "default"}
                disabled={busy}
                onClick={() => act.act({ action: b.action })}
              >
                {label}
              </Button>
            );
          }
          if (b.kind === "courier") {
            return (
              <Button key="courier" size={size} variant={b.reassign ? "outline" : "default"} onClick={() => setDialog("courier")}>
                {b.reassign ? t.orders.reassign : t.orders.assign}
              </Button>
            );
          }
          if (b.kind === "redispatch") {
            return (
              <Button
                key="redispatch"
                size={size}
                variant="outline"
                disabled={busy}
                onClick={() => order.job && redispatch.act(order.job.id)}
              >
                {t.orders.redispatch}
              </Button>
            );
          }
          return (
            <Button key="cancel" size={size} variant="ghost" onClick={() => setDialog("cancel")}>
              {t.orders.cancel}
            </Button>
          );
        })}
      </div>
      {dialog === "cancel" && <CancelOrderDialog order={order} onClose={() => setDialog(null)} />}
      {dialog === "courier" && order.job && <CourierDialog order={order} jobId={order.job.id} onClose={() => setDialog(null)} />}
    </div>
  );
}

function CancelOrderDialog({ order, onClose }: { order: QueueOrder; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const [reason, setReason] = useState("");
  const cancel = useOneAction({
    run: (text: string) => postOrderAction(order.id, { action: "cancel", reason: text }),
    onAnswer: (reply) => qc.setQueryData(["order", order.id], reply),
    reread: () => refreshOrderViews(qc, order.id),
    onSuccess: onClose,
    tell: toast.error,
  });
  const text = reason.trim();
  return (
    <Dialog open onOpenChange={(o) => !o && !cancel.busy && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.orders.cancelTitle}</DialogTitle>
          <DialogDescription>{t.orders.cancelHint}</DialogDescription>
        </DialogHeader>
        <form
          className="form-stack"
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            if (text !== "") cancel.act(text);
          }}
        >
          <Label htmlFor="order-cancel-reason">{t.common.reason}</Label>
          <Input
            id="order-cancel-reason"
            autoFocus
            placeholder={t.orders.cancelPlaceholder}
            value={reason}
            onChange={(e) => setReason(e.target.value)}
          />
          <Button type="submit" variant="destructive" disabled={text === "" || cancel.busy}>
            {cancel.busy && <Loader2 size={16} className="spin" aria-hidden />}
            {t.orders.cancel}
          </Button>
        </form>
      </DialogContent>
    </Dialog>
  );
}

function CourierDialog({ order, jobId, onClose }: { order: QueueOrder; jobId: string; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const couriers = useQuery({ ...couriersQuery(order.branch_id ?? ""), enabled: Boolean(order.branch_id) });
  const assign = useOneAction({
    run: (courierId: string) => postJobAction(jobId, { action: "assign", courier_user_id: courierId }),
    reread: () => refreshOrderViews(qc, order.id),
    onSuccess: onClose,
    tell: toast.error,
  });
  const list = couriers.data ?? [];
  return (
    <Dialog open onOpenChange={(o) => !o && !assign.busy && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.orders.assign}</DialogTitle>
          <DialogDescription>{t.orders.assignHint}</DialogDescription>
        </DialogHeader>
        {couriers.isSuccess && list.length === 0 && <p className="muted">{t.orders.noCouriers}</p>}
        <div className="stack">
          {list.map((c) => (
            <Button
              key={c.id}
              variant="outline"
              className="courier-choice"
              disabled={assign.busy}
              onClick={() => assign.act(c.id)}
            >
              <span>{c.display_name}</span>
              <span className="muted small">{c.phone ? formatPhone(c.phone) : ""}</span>
              <span className="small">
                {(c.balance_amount ?? 0) > 0 ? t.orders.holding(formatMoney(c.balance_amount)) : t.orders.noCash}
              </span>
            </Button>
          ))}
        </div>
      </DialogContent>
    </Dialog>
  );
}
