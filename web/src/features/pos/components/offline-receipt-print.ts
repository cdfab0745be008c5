import { tellPrinted } from "@/components/print-notice";
import { desktop } from "@/lib/desktop/bridge";
import type { Dict } from "@/lib/i18n";
import type { Receipt } from "@/lib/receipt";
import { printReceipt } from "@/lib/receipt-print";
import { keptSales } from "../kept-sales";

/** When the printer settings ask for it, prints a recorded sale's local receipt, unless it was printed by hand meanwhile. */
export function autoPrintOffline(record: Receipt, t: Dict): void {
  desktop.printers().then(
    (p) => {
      if (p.settings?.auto_print && p.settings.printer && !keptSales.printed(record.id)) void printReceipt(keptSales.printing(record), t).then(tellPrinted);
    },
    () => undefined,
  );
}
