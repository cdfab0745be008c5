/* Printing a receipt: the receipt printer through the core, else the browser's print dialog. */
import type { Dict } from "@/lib/i18n";
import { desktop, isDesktopShell, toDesktopError } from "@/lib/desktop/bridge";
import { printOnly } from "@/lib/print-only";
import { isCashSale, receiptDocument, type FiscalResult, type Receipt } from "@/lib/receipt";

/**
 * How a receipt went out: "printer" when the core took the job, "dialog" when the browser's print
 * dialog was used; `printerFailed` is the printer's failure that sent it to the dialog, which the
 * screen tells the user.
 */
export type PrintOutcome = { via: "printer" } | { via: "dialog"; printerFailed?: string };

export async function printReceipt(receipt: Receipt, t: Dict, fiscal?: FiscalResult | null): Promise<PrintOutcome> {
  let printerFailed: string | undefined;
  if (isDesktopShell()) {
    try {
      const { settings } = await desktop.printers();
      if (settings?.printer) {
        await desktop.printDocument(receiptDocument(receipt, t, fiscal), isCashSale(receipt));
        return { via: "printer" };
      }
    } catch (e) {
      printerFailed = toDesktopError(e).message;
    }
  }
  printOnly("printing-receipt");
  return { via: "dialog", printerFailed };
}
