import { useRef } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { Printer } from "lucide-react";
import { Button } from "./ui/button";
import { QrCode } from "./QrCode";
import { useT } from "@/lib/i18n";
import { receiptDocument, type DocLine, type FiscalResult, type Receipt as ReceiptRecord } from "@/lib/receipt";
import { toast } from "@/components/ui/toast";
import { useOneAction } from "@/lib/one-action";
import { countPrint, isCounting, useCounting } from "@/lib/print-count";
import { printReceipt } from "@/lib/receipt-print";
import { tellPrinted } from "./print-notice";
import { cn } from "@/utils/cn";
import "./selling.css";

export type { Receipt as ReceiptRecord, FiscalResult, Document, DocLine } from "@/lib/receipt";
export { receiptDocument } from "@/lib/receipt";

/** The on-screen receipt: the printed document's content, in its order. */
export default function Receipt({ receipt, fiscal }: { receipt: ReceiptRecord; fiscal?: FiscalResult | null }) {
  const t = useT();
  const doc = receiptDocument(receipt, t, fiscal);
  return (
    <div className="receipt" data-testid="receipt">
      {doc.lines.map((l, i) => (
        <ReceiptLine key={i} line={l} />
      ))}
    </div>
  );
}

function ReceiptLine({ line }: { line: DocLine }) {
  switch (line.kind) {
    case "center":
      return <div className={cn("r-center", line.bold && "r-bold", line.big && "r-big")}>{line.text}</div>;
    case "text":
      return <div className={cn("r-text", line.bold && "r-bold")}>{line.text}</div>;
    case "pair":
      return (
        <div className={cn("r-pair", line.bold && "r-bold")}>
          <span>{line.left}</span>
          <span>{line.right}</span>
        </div>
      );
    case "divider":
      return <div className="r-divider" />;
    case "qr":
      return (
        <div className="r-qr">
          <QrCode data={line.data} size={132} />
        </div>
      );
  }
}

export interface PrintButtonProps {
  receipt: ReceiptRecord;
  onPrinted: (receipt: ReceiptRecord) => void;
  /** Counts the press's print (by default one count on the server); answers the counted receipt. */
  count?: (receiptId: string) => Promise<ReceiptRecord>;
  /** The paper went out (the printer took the job, or the print dialog opened). */
  onPaper?: (counted: ReceiptRecord) => void;
  size?: "default" | "sm" | "lg";
  fiscal?: FiscalResult | null;
}

/**
 * Counts the print on the server first; only a counted receipt is printed. The automatic
 * print of a new sale is not the button's (it must outlive the dialog): see autoPrintOnce.
 */
export function PrintButton({ receipt, onPrinted, count: countWith = countPrint, onPaper, size = "default", fiscal }: PrintButtonProps) {
  const t = useT();
  const qc = useQueryClient();
  const latest = useRef({ fiscal, t });
  latest.current = { fiscal, t };
  // A press while any count of this receipt runs (the automatic print's too) would print the same paper twice.
  const counting = useCounting(receipt.id);
  const count = useOneAction({
    run: () => countWith(receipt.id),
    onSuccess: (counted: ReceiptRecord) => {
      onPrinted(counted);
      void qc.invalidateQueries({ queryKey: ["order", counted.order_id ?? receipt.order_id] });
      void printReceipt(counted, latest.current.t, latest.current.fiscal).then((how) => {
        onPaper?.(counted);
        tellPrinted(how);
      });
    },
    tell: toast.error,
  });

  return (
    <Button
      size={size}
      variant="outline"
      disabled={count.busy || counting}
      onClick={() => {
        if (!isCounting(receipt.id)) count.act();
      }}
    >
      <Printer size={16} aria-hidden />
      {(receipt.printed_count ?? 0) === 0 ? t.receipt.print : t.receipt.reprint}
    </Button>
  );
}
