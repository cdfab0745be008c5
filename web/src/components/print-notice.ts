/* What a screen tells of a receipt's print: a printer that failed, after which the print dialog opened instead. */
import { toast } from "@/components/ui/toast";
import type { PrintOutcome } from "@/lib/receipt-print";

export function tellPrinted(outcome: PrintOutcome | null): void {
  if (outcome?.via === "dialog" && outcome.printerFailed) toast.error(outcome.printerFailed);
}
