import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Skeleton } from "@/components/ui/skeleton";
import Receipt, { PrintButton } from "@/components/Receipt";
import { useT } from "@/lib/i18n";
import { isApiError } from "@/lib/api/errors";
import { receiptKey, receiptQuery } from "../api/receipt";

/** One of the order's receipts, on screen with its print button. */
export default function ReceiptDialog({ receiptId, onClose }: { receiptId: string; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const q = useQuery(receiptQuery(receiptId));
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.sales.receipt}</DialogTitle>
        </DialogHeader>
        {q.data ? (
          <>
            <Receipt receipt={q.data} />
            <PrintButton receipt={q.data} onPrinted={(r) => qc.setQueryData(receiptKey(receiptId), r)} />
          </>
        ) : q.isError ? (
          <p role="alert">{isApiError(q.error) ? q.error.message : t.common.error}</p>
        ) : (
          <Skeleton className="sale-placeholder" />
        )}
      </DialogContent>
    </Dialog>
  );
}
