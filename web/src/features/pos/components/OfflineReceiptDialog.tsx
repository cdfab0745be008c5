import { useRef, type ReactNode } from "react";
import Receipt from "@/components/Receipt";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { useT } from "@/lib/i18n";
import type { Receipt as ReceiptRecord } from "@/lib/receipt";

/** The local receipt of a sale kept in the journal; printed as it is, never counted on the server. */
export default function OfflineReceiptDialog({
  receipt,
  seq,
  printed,
  note,
  onPrint,
  onClose,
}: {
  receipt: ReceiptRecord;
  seq: number;
  /** Printed already, by hand or by itself: another press prints a copy. */
  printed: boolean;
  onPrint: () => void;
  /** Why this receipt is not of the cart just paid, when it is not. */
  note?: ReactNode;
  onClose: (newSale: boolean) => void;
}) {
  const t = useT();
  // Enter goes on to the next sale; printing is a deliberate press.
  const next = useRef<HTMLButtonElement>(null);
  return (
    <Dialog open onOpenChange={(o) => !o && onClose(false)}>
      <DialogContent
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          next.current?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle>{t.desktop.saleNo(seq)}</DialogTitle>
        </DialogHeader>
        {note && (
          <p className="warning-box" role="alert">
            {note}
          </p>
        )}
        <Receipt receipt={receipt} />
        <DialogFooter>
          <Button variant="outline" onClick={onPrint}>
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
