import { useState, type FormEvent } from "react";
import { useMutation, useQuery } from "@tanstack/react-query";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input, Label } from "@/components/ui/input";
import { useT } from "@/lib/i18n";
import { errorText } from "@/lib/errors";
import { cancelTab } from "../api/cancel-tab";
import { floorQuery } from "../api/floor";
import { moveTab } from "../api/move-tab";
import { voidTabItem } from "../api/void-item";
import type { TabItem, TabOrder } from "../types";

/** A destructive action on the tab that needs a typed reason. */
function ReasonDialog({
  title,
  text,
  example,
  onClose,
  run,
}: {
  title: string;
  text: string;
  /** The reason field's placeholder: an example fitting this action, or none. */
  example?: string;
  onClose: () => void;
  run: (reason: string) => Promise<unknown>;
}) {
  const t = useT();
  const [reason, setReason] = useState("");
  const act = useMutation({ mutationFn: run });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (reason.trim() === "" || act.isPending) return;
    act.mutate(reason.trim());
  };
  return (
    <Dialog open onOpenChange={(o) => !o && !act.isPending && onClose()}>
      <DialogContent>
        <form onSubmit={submit} noValidate className="form-stack">
          <DialogHeader>
            <DialogTitle>{title}</DialogTitle>
            <DialogDescription>{text}</DialogDescription>
          </DialogHeader>
          <div className="field">
            <Label htmlFor="tab-reason">{t.floor.reason}</Label>
            <Input id="tab-reason" autoFocus value={reason} placeholder={example} onChange={(e) => setReason(e.target.value)} />
          </div>
          {act.isError && (
            <p className="error-text" role="alert">
              {errorText(act.error, t.floor.error)}
            </p>
          )}
          <DialogFooter>
            <Button type="submit" variant="destructive" disabled={reason.trim() === "" || act.isPending}>
              {t.floor.cancel}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

export function VoidDialog({ order, item, onClose, onDone }: { order: TabOrder; item: TabItem; onClose: () => void; onDone: () => void }) {
  const t = useT();
  const sent = item.kitchen_status !== "draft" && item.kitchen_status !== "none";
  return (
    <ReasonDialog
      title={t.floor.voidTitle(item.product_name ?? "")}
      text={sent ? t.floor.voidSent : t.floor.voidDraft}
      example={t.floor.voidExample}
      onClose={onClose}
      run={(reason) =>
        voidTabItem(order.id, item.id, reason).then(() => {
          onClose();
          onDone();
        })
      }
    />
  );
}

export function CancelDialog({ order, onClose, onDone }: { order: TabOrder; onClose: () => void; onDone: () => void }) {
  const t = useT();
  return (
    <ReasonDialog
      title={t.floor.cancelTab}
      text={t.floor.cancelHint}
      onClose={onClose}
      run={(reason) => cancelTab(order.id, reason).then(onDone)}
    />
  );
}

export function MoveDialog({ order, branchId, onClose, onDone }: { order: TabOrder; branchId: string; onClose: () => void; onDone: () => void }) {
  const t = useT();
  const floor = useQuery(floorQuery(branchId));
  const free = (floor.data ?? []).filter((e) => !e.tab);
  const move = useMutation({
    mutationFn: (tableId: string) => moveTab(order.id, tableId),
    onSuccess: () => {
      onClose();
      onDone();
    },
  });
  return (
    <Dialog open onOpenChange={(o) => !o && !move.isPending && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.floor.moveTitle}</DialogTitle>
          <DialogDescription>{t.floor.now(order.table_label ?? "")}</DialogDescription>
        </DialogHeader>
        {floor.data && free.length === 0 ? (
          <p className="hint">{t.floor.noFree}</p>
        ) : (
          <div className="tab-tables">
            {free.map((e) => (
              <Button key={e.table.id} variant="outline" disabled={move.isPending} onClick={() => move.mutate(e.table.id)}>
                {e.table.name}
              </Button>
            ))}
          </div>
        )}
        {move.isError && (
          <p className="error-text" role="alert">
            {errorText(move.error, t.floor.error)}
          </p>
        )}
      </DialogContent>
    </Dialog>
  );
}
