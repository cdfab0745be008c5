/*
 * The booked receipt on the selling screen: the cashier's own sale's, or one the till owes the screen
 * (completed by the till by itself, or paid before a restart), shown at once on an idle till and
 * otherwise left to its notice; each owed one is printed, as any till sale.
 */
import { useEffect, useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { tellPrinted } from "@/components/print-notice";
import { useSession } from "@/lib/session";
import { owedReceiptPrinted } from "@/lib/owed";
import type { Receipt } from "@/lib/receipt";
import { replaceShown } from "@/lib/receipt-shown";
import { keptSales, useUntakenReceipts } from "../kept-sales";

export const loadAutoPrint = () => import("@/lib/auto-print");

/** `free`: the cashier is busy with nothing else, so an owed receipt is shown at once rather than as a notice. */
export function useShownReceipt(shiftId: string, free: boolean) {
  const qc = useQueryClient();
  const session = useSession();
  const [receipt, setReceipt] = useState<Receipt | null>(null);
  // Paid before a restart: the receipt says so.
  const [receiptBefore, setReceiptBefore] = useState(false);
  const printOnline = (sold: Receipt) =>
    void loadAutoPrint()
      .then((m) =>
        m.autoPrintOnce(qc, sold, session.modules, (printed) => {
          void owedReceiptPrinted(printed);
          setReceipt(replaceShown(printed));
        }),
      )
      .then(tellPrinted);
  const untaken = useUntakenReceipts();
  const idle = free && !receipt;
  // Each is met once: one that came while the cashier was busy stays a notice.
  const met = useRef(new Set<string>());
  useEffect(() => {
    const fresh = untaken.filter((u) => !met.current.has(u.receipt.id));
    if (fresh.length === 0) return;
    for (const u of fresh) {
      met.current.add(u.receipt.id);
      if (!u.printed) printOnline(u.receipt);
    }
    void qc.invalidateQueries({ queryKey: ["shift", shiftId] });
    if (!idle) return;
    setReceipt(fresh[0].receipt);
    setReceiptBefore(fresh[0].before);
  }, [untaken, idle]);
  // The receipt on the screen is this screen's to tell; gone with the screen unclosed, it is told again elsewhere.
  const shownId = receipt?.id;
  useEffect(() => {
    if (!shownId) return;
    keptSales.take(shownId);
    return () => keptSales.release(shownId);
  }, [shownId]);

  return {
    receipt,
    before: receiptBefore,
    /** Shows this receipt; `before`: it was paid before this start. */
    show(r: Receipt | null, before = false) {
      setReceipt(r);
      setReceiptBefore(before);
    },
    /** The receipt on the screen as it is now (printed, or counted again). */
    replace: (printed: Receipt) => setReceipt(replaceShown(printed)),
    close: () => setReceipt(null),
    printOnline,
  };
}
