import { useRef } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import Receipt, { PrintButton } from "@/components/Receipt";
import FiscalNotice, { fiscalResultOf, useFiscal } from "@/components/FiscalNotice";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import type { Receipt as ReceiptRecord } from "@/lib/receipt";

/**
 * The paid tab's receipt; however it is left, the waiter is back on the floor. Enter goes back:
 * printing the bill again is a deliberate press.
 */
export default function TabClosedDialog({
  receipt,
  onReceipt,
  onLeave,
}: {
  receipt: ReceiptRecord;
  onReceipt: (r: ReceiptRecord) => void;
  onLeave: () => void;
}) {
  const t = useT();
  const back = useRef<HTMLButtonElement>(null);
  // The tab's sale, registered as a till sale is: the registration its payment started is shown here.
  const fiscal = useFiscal(receipt, useSession().modules);
  const result = fiscalResultOf(fiscal);
  return (
    <Dialog open onOpenChange={(o) => !o && onLeave()}>
      <DialogContent
        className="sale-receipt-dialog"
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          back.current?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle>{t.floor.closed}</DialogTitle>
        </DialogHeader>
        <Receipt receipt={receipt} fiscal={result} />
        <FiscalNotice state={fiscal} />
        <DialogFooter>
          <PrintButton receipt={receipt} onPrinted={onReceipt} fiscal={result} />
          <Button ref={back} onClick={onLeave}>{t.floor.backToFloor}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
