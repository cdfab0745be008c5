import { useEffect, useRef, useState } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { toast } from "@/components/ui/toast";
import { OpenAttempt } from "@/components/Attempt";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { useT } from "@/lib/i18n";
import { isApiError } from "@/lib/api/errors";
import { keyReused, sendOnce } from "@/lib/api/send-once";
import { useBranch } from "@/lib/session";
import { formatQty, formatSignedQty } from "@/utils/qty";
import { adjustStock, type AdjustBody } from "../api/adjust-stock";
import { stockQuery, type StockFilter } from "../api/stock";
import { adjustment, minText, type AdjustMode } from "../adjust";
import type { StockRow } from "../types";

const MODES: readonly AdjustMode[] = ["receipt", "write_off", "count"];

/** A receipt of goods, a write-off or a count of one variant, and its warning minimum. */
export default function AdjustDialog({ row: listed, listFilter, onClose }: { row: StockRow; listFilter: StockFilter; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const { branchId } = useBranch();
  const [row, setRow] = useState(listed);
  const [mode, setMode] = useState<AdjustMode>("receipt");
  const [qty, setQty] = useState("");
  const [min, setMin] = useState(() => minText(listed.low_stock_qty));
  const [reason, setReason] = useState("");
  const [tried, setTried] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const minTouched = useRef(false);

  const live = useRef(true);

  // The listed row may be minutes old; a count compares with what is on hand now.
  const reread = () => {
    qc.fetchQuery({ ...stockQuery(listFilter), staleTime: 0 }).then(
      (fresh) => {
        const now = fresh.items.find((r) => r?.variant_id === listed.variant_id);
        if (!live.current || !now) return;
        setRow(now);
        if (!minTouched.current) setMin(minText(now.low_stock_qty));
      },
      () => undefined,
    );
  };
  useEffect(() => {
    live.current = true;
    reread();
    return () => {
      live.current = false;
    };
    // Once per opening.
  }, []);

  const a = adjustment(row, { mode, qty, min, reason }, t.inventory.receipt);
  const unit = row.unit ?? "";
  const onHand = typeof row.on_hand_qty === "number" ? row.on_hand_qty : 0;
  const save = useMutation({
    // Every attempt at this product's stock until one is answered carries one key, in this dialog or
    // the next one: a receipt booked under a lost reply is never booked again with an edited quantity.
    mutationFn: (body: AdjustBody) =>
      sendOnce(`stock:${body.branch_id}:${listed.variant_id}`, body, (key, sent) => adjustStock(sent, key), (b, t) => {
        const i = b.items[0];
        const kind = i.type === "receipt" ? t.inventory.receipt : i.type === "write_off" ? t.inventory.writeOff : t.inventory.count;
        return `${listed.product_name ?? ""}: ${kind} ${formatQty(i.qty, unit)}`;
      }),
    onSuccess: () => {
      toast.success(t.inventory.updated);
      for (const key of ["stock", "movements", "pos-catalog"]) void qc.invalidateQueries({ queryKey: [key] });
      onClose();
    },
    onError: (e) => {
      // Nothing kept under the key was booked: the row and the lists show what is on hand now.
      if (keyReused(e)) {
        for (const key of ["stock", "movements", "pos-catalog"]) void qc.invalidateQueries({ queryKey: [key] });
        reread();
      }
      setError(isApiError(e) && e.message ? e.message : t.common.error);
    },
  });
  const blocking = tried && a.message ? t.inventory[a.message] : null;
  const labels: Record<AdjustMode, string> = { receipt: t.inventory.receipt, write_off: t.inventory.writeOff, count: t.inventory.count };
  const name = [row.product_name ?? "", row.variant_name ?? ""].filter((s) => s !== "").join(" · ");

  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <form
          className="stack"
          onSubmit={(e) => {
            e.preventDefault();
            setTried(true);
            if (a.message || save.isPending) return;
            setError(null);
            save.mutate({ branch_id: branchId, ...a.body });
          }}
        >
          <DialogHeader>
            <DialogTitle>{name}</DialogTitle>
            <DialogDescription>{t.inventory.current(formatQty(onHand, unit))}</DialogDescription>
          </DialogHeader>
          <OpenAttempt target={`stock:${branchId}:${listed.variant_id}`} />
          <div className="adjust-modes" role="radiogroup">
            {MODES.map((m) => (
              <Button key={m} role="radio" aria-checked={mode === m} variant={mode === m ? "default" : "outline"} onClick={() => setMode(m)}>
                {labels[m]}
              </Button>
            ))}
          </div>
          <label className="field">
            <span className="label">{mode === "count" ? t.inventory.counted : t.inventory.qty}</span>
            <Input autoFocus inputMode="decimal" value={qty} onChange={(e) => setQty(e.target.value)} />
          </label>
          {mode === "count" && a.change !== null && <p className="small">{t.inventory.diff(formatSignedQty(a.change))}</p>}
          {a.after !== null && (
            <p className={a.overStock ? "small warning-box" : "small muted"}>
              {a.overStock ? t.inventory.overStock(formatQty(onHand, unit)) : t.inventory.after(formatQty(a.after, unit))}
            </p>
          )}
          <label className="field">
            <span className="label">{t.inventory.minLabel}</span>
            <Input
              inputMode="decimal"
              value={min}
              placeholder={t.common.optional}
              onChange={(e) => {
                minTouched.current = true;
                setMin(e.target.value);
              }}
            />
          </label>
          <label className="field">
            <span className="label">{t.common.reason}</span>
            <Input
              value={reason}
              placeholder={mode === "receipt" ? t.inventory.reasonReceipt : t.inventory.reasonOther}
              aria-invalid={(tried && a.message === "needReason") || undefined}
              onChange={(e) => setReason(e.target.value)}
            />
          </label>
          {(blocking || error) && (
            <p role="alert" className="warning-box">
              {blocking ?? error}
            </p>
          )}
          <DialogFooter>
            <Button type="submit" disabled={save.isPending}>
              {t.common.save}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
