import { useRef, useSyncExternalStore } from "react";
import Receipt from "@/components/Receipt";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { useT } from "@/lib/i18n";
import { printReceipt } from "@/lib/receipt-print";
import { tellPrinted } from "@/components/print-notice";
import { keptSales, type OfflineShown } from "../kept-sales";

/**
 * The local receipt of a sale kept in the journal; printed as it is, never counted on the server.
 * Shown until the cashier goes on, also after the online cashier has taken over.
 */
export default function OfflineReceiptDialog({ shown, onClose }: { shown: OfflineShown; onClose: (newSale: boolean) => void }) {
  const t = useT();
  const { record, note } = shown;
  // Printed already, by hand or by itself: another press prints a copy.
  const printed = useSyncExternalStore(keptSales.subscribe, () => keptSales.printed(record.id));
  // Enter goes on to the next sale; printing is a deliberate press.
  const next = useRef<HTMLButtonElement>(null);
  return (
    <Dialog open onOpenChange={(o) => !o && onClose(false)}>
      <DialogContent
        className="dialog-fit"
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          next.current?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle>{t.desktop.saleNo(shown.seq)}</DialogTitle>
        </DialogHeader>
        {/* Why this receipt is not of the cart just paid, when it is not. */}
        {note && (
          <p className="warning-box" role="alert">
            {t.desktop.storedEarlier}
            {note === "left" && ` ${t.desktop.leftInCart}`}
          </p>
        )}
        {/* Only the receipt scrolls: the title, the note and the buttons stay in view. */}
        <div className="dialog-body">
          <Receipt receipt={record} />
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => void printReceipt(keptSales.printing(record), t).then(tellPrinted)}>
            {printed ? t.receipt.reprint : t.common.print}
          </Button>
          <Button ref={next} onClick={() => onClose(true)}>
            {t.pos.newSale}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
