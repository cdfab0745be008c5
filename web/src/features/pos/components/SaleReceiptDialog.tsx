import { useEffect, useRef } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import Receipt, { PrintButton } from "@/components/Receipt";
import FiscalNotice, { fiscalResultOf, useFiscal } from "@/components/FiscalNotice";
import { useT } from "@/lib/i18n";
import { EarlierChoice, type Earlier } from "@/components/Attempt";
import { useSession } from "@/lib/session";
import type { Receipt as ReceiptRecord } from "@/lib/receipt";
import { forgetReceipt, owedReceiptPrinted, useOwedReceipts } from "@/lib/owed";
import { countOwedPrint } from "@/lib/print-count";
import { keptSales } from "../kept-sales";

/** An earlier cart sold under a lost reply: what it was, the lines of the cart it held, and the default choice. */
export type EarlierSale = Earlier & { take: () => void };

/**
 * The receipt of the sale just made, registered; Enter goes on to the next sale, printing is a deliberate press.
 * Owed to the screen until the cashier goes on from it: closing it forgets it in the page state.
 */
export default function SaleReceiptDialog({
  receipt,
  before,
  earlier,
  onChosen,
  onReceipt,
  onClose,
  onNewSale,
}: {
  receipt: ReceiptRecord;
  /** Paid before a restart of the till (or a reload): said, so that it is not sold again. */
  before?: boolean;
  earlier?: EarlierSale | null;
  onChosen?: () => void;
  onReceipt: (r: ReceiptRecord) => void;
  onClose: () => void;
  onNewSale: () => void;
}) {
  const t = useT();
  const session = useSession();
  const fiscal = useFiscal(receipt, session.modules);
  const result = fiscalResultOf(fiscal);
  const next = useRef<HTMLButtonElement>(null);
  const choice = useRef<HTMLButtonElement>(null);
  // Which lines of the cart were the booked sale is the cashier's call, never the page's: until it is made,
  // the receipt does not go away (Escape, a click outside, the close button or the next sale would keep
  // the lines that sale held, to be sold again).
  const choosing = !!earlier?.held;
  const hold = (e: Event) => choosing && e.preventDefault();
  // The automatic print of an owed receipt may be another screen's (one left before this one opened it):
  // its count, kept with the owed receipt, is this one's too, so that it is not offered as never printed.
  const owed = useOwedReceipts();
  const counted = owed.find((o) => o.kind === "booked" && o.receipt.id === receipt.id && o.printed);
  const countedReceipt = counted?.kind === "booked" ? counted.receipt : null;
  useEffect(() => {
    if (countedReceipt && (countedReceipt.printed_count ?? 0) > (receipt.printed_count ?? 0)) onReceipt(countedReceipt);
  }, [countedReceipt, receipt]);
  const seen = () => {
    keptSales.close(receipt.id);
    void forgetReceipt(receipt.id);
  };

  return (
    <Dialog open onOpenChange={(o) => !o && (seen(), onClose())}>
      <DialogContent
        className="sale-receipt-dialog dialog-fit"
        showClose={!choosing}
        onEscapeKeyDown={hold}
        onInteractOutside={hold}
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          (choice.current ?? next.current)?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle>{t.pos.saleDone}</DialogTitle>
        </DialogHeader>
        {before && (
          <p className="warning-box" role="status">
            {t.kept.paidBeforeNote}
          </p>
        )}
        {/* The receipt scrolls within its own room: the title and the note above it and the buttons below
            stay in view, whichever button takes the focus and however long the receipt is. */}
        <div className="dialog-body">
          <Receipt receipt={receipt} fiscal={result} />
          <FiscalNotice state={fiscal} />
        </div>
        {earlier && (
          <EarlierChoice
            e={earlier}
            first={choice}
            onTake={earlier.take}
            onDone={() => {
              onChosen?.();
              // Once the next sale's button is drawn pressable again.
              setTimeout(() => next.current?.focus());
            }}
          />
        )}
        <DialogFooter>
          <PrintButton
            receipt={receipt}
            count={countOwedPrint}
            onPrinted={onReceipt}
            onPaper={(r) => void owedReceiptPrinted(r)}
            fiscal={result}
          />
          <Button
            ref={next}
            disabled={choosing}
            onClick={() => {
              seen();
              onNewSale();
            }}
          >
            {t.pos.newSale}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
