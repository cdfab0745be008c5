/* Printing a receipt: the receipt printer through the core, else the browser's print dialog. */
import { toast } from "@/components/ui/toast";
import type { Dict } from "@/lib/i18n";
import { desktop, isDesktopShell, toDesktopError } from "@/lib/desktop/bridge";
import { printOnly } from "@/lib/print-only";
import { isCashSale, receiptDocument, type FiscalResult, type Receipt } from "@/lib/receipt";

export { printersQueryKey } from "@/lib/desktop/till-queries";

/** "printer" when the core took the job, "dialog" when the browser's print dialog was used. */
export async function printReceipt(receipt: Receipt, t: Dict, fiscal?: FiscalResult | null): Promise<"printer" | "dialog"> {
  if (isDesktopShell()) {
    try {
      const { settings } = await desktop.printers();
      if (settings?.printer) {
        await desktop.printDocument(receiptDocument(receipt, t, fiscal), isCashSale(receipt));
        return "printer";
      }
    } catch (e) {
      toast.error(toDesktopError(e).message);
    }
  }
  printOnly("printing-receipt");
  return "dialog";
}
