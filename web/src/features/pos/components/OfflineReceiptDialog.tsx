import Receipt from "@/components/Receipt";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { useT } from "@/lib/i18n";
import type { Receipt as ReceiptRecord } from "@/lib/receipt";
import { printReceipt } from "@/lib/receipt-print";

/** The local receipt of a sale kept in the journal; printed as it is, never counted on the server. */
export default function OfflineReceiptDialog({
  receipt,
  seq,
  onClose,
}: {
  receipt: ReceiptRecord;
  seq: number;
  onClose: (newSale: boolean) => void;
}) {
  const t = useT();
  return (
    <Dialog open onOpenChange={(o) => !o && onClose(false)}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.desktop.saleNo(seq)}</DialogTitle>
        </DialogHeader>
        <Receipt receipt={receipt} />
        <DialogFooter>
          <Button variant="outline" onClick={() => void printReceipt(receipt, t)}>
            {t.common.print}
          </Button>
          <Button onClick={() => onClose(true)}>{t.pos.newSale}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
