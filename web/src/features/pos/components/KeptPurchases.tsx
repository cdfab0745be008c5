/*
 * Wherever the cashier is, the purchases the till is completing by itself, the bookings whose receipt
 * the cashier has not seen (a notice that opens it: completed by the till while the cashier was busy,
 * or paid before a restart), and the ones the shop refused for good (a notice that stays until the
 * cashier acts: its goods may have been handed over). The receipts and refusals are kept in the
 * page state: they are told again after a reload, a restart and a sign-out.
 *
 * The notices stand together in a region of their own, which the screen around them makes room for:
 * never over its controls. A refusal is the only record of goods that left unpaid: letting it go says
 * what goes and asks once more, the safe answer first, so that one Enter on the wrong notice keeps it.
 */
import { lazy, Suspense, useEffect, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { tellPrinted } from "@/components/print-notice";
import { useSession } from "@/lib/session";
import { Button } from "@/components/ui/button";
import { useT } from "@/lib/i18n";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { forgetRefusal, useMyRefusals, type OwedRefusal } from "@/lib/owed";
import type { Receipt } from "@/lib/receipt";
import { formatMoney } from "@/utils/money";
import { keptSales, useUntakenReceipts } from "../kept-sales";
import { useKeptPurchases } from "../purchase-completer";
import type { SaleBody } from "../sale-rules";
import { refusalText } from "../kept-texts";

const SaleReceiptDialog = lazy(() => import("./SaleReceiptDialog"));

/** Fetched with the completer, after the first paint. */
export default function KeptPurchases(p: {
  /** Opens the receipt on the screen's own receipt dialog; without it the notice opens one of its own. */
  onOpen?: (receipt: Receipt, before: boolean) => void;
  /** Absent where the lines cannot be rung up (the offline cashier sells from another catalog). */
  onRingAgain?: (body: SaleBody) => void;
}) {
  const t = useT();
  const purchases = useKeptPurchases();
  const untaken = useUntakenReceipts();
  // Another cashier's refusals are told as waiting for them (the till's note), never acted on here.
  const refused = useMyRefusals();
  const [open, setOpen] = useState<{ receipt: Receipt; before: boolean } | null>(null);
  const [forgetting, setForgetting] = useState<OwedRefusal | null>(null);
  const qc = useQueryClient();
  const modules = useSession().modules;
  // Each owed receipt not yet printed goes to the printer once, as any till sale, wherever the cashier is
  // (the till's screen, which opens them itself, prints them itself).
  useEffect(() => {
    if (p.onOpen) return;
    for (const r of untaken) {
      if (r.printed) continue;
      void import("@/lib/auto-print")
        .then((m) => m.autoPrintOnce(qc, r.receipt, modules, () => undefined, tellPrinted))
        .then(tellPrinted);
    }
  }, [untaken]);
  // A receipt opened here and not closed is told again once this screen is gone.
  const openId = open?.receipt.id;
  useEffect(() => {
    if (!openId) return;
    keptSales.take(openId);
    return () => keptSales.release(openId);
  }, [openId]);
  const openReceipt = (r: { receipt: Receipt; before: boolean }) => {
    if (p.onOpen) p.onOpen(r.receipt, r.before);
    else setOpen(r);
  };
  const any = purchases.length + untaken.length + refused.length > 0;
  return (
    <>
      {any && (
        <div className="notices kept-notices">
          {purchases.map((k) => (
            <div key={k.key} className="warning-box" role="status">
              {t.pos.keptSale(k.lines, formatMoney(k.total))}
            </div>
          ))}
          {untaken.map((r) => (
            <div key={r.receipt.id} className="warning-box row gap" role="status">
              <span>
                {(r.before ? t.kept.paidBefore : t.pos.keptDone)(String(r.receipt.payload?.document_number ?? ""))}
              </span>
              <Button size="sm" onClick={() => openReceipt(r)}>
                {t.pos.openReceipt}
              </Button>
            </div>
          ))}
          {refused.map((r) => (
            <div key={r.key} className="error-box row gap" role="alert">
              <span>{refusalText(t, r)}</span>
              {p.onRingAgain && r.code !== "not_a_sale" && (
                <Button
                  size="sm"
                  onClick={() => {
                    void forgetRefusal(r.key);
                    p.onRingAgain!(r.body as SaleBody);
                  }}
                >
                  {t.pos.ringAgain}
                </Button>
              )}
              <Button size="sm" variant="outline" onClick={() => setForgetting(r)}>
                {t.pos.understood}
              </Button>
            </div>
          ))}
        </div>
      )}
      {forgetting && (
        <ConfirmDialog
          title={t.pos.forgetRefusedTitle}
          question={forgetting.code === "not_a_sale" ? refusalText(t, forgetting) : t.pos.forgetRefused(forgetting.lines, formatMoney(forgetting.total))}
          confirmLabel={t.pos.forgetRefusedYes}
          cancelLabel={t.pos.forgetRefusedNo}
          onConfirm={() => {
            void forgetRefusal(forgetting.key);
            setForgetting(null);
          }}
          onCancel={() => setForgetting(null)}
        />
      )}
      {open && (
        <Suspense fallback={null}>
          <SaleReceiptDialog
            receipt={open.receipt}
            before={open.before}
            onReceipt={(printed) => setOpen((o) => (o && o.receipt.id === printed.id ? { ...o, receipt: printed } : o))}
            onClose={() => setOpen(null)}
            onNewSale={() => setOpen(null)}
          />
        </Suspense>
      )}
    </>
  );
}
