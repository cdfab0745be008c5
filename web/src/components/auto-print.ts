/* The automatic print of a sale's receipt: it belongs to the sale, not to the dialog that shows the receipt. */
import type { QueryClient } from "@tanstack/react-query";
import { isDesktopShell } from "@/lib/desktop/bridge";
import { printersQuery } from "@/lib/desktop/till-queries";
import type { FiscalReceipt } from "@/lib/desktop/types";
import { fiscalInUse, fiscalQueryKey, registerFiscal, type FiscalOutcome } from "@/lib/fiscal";
import { currentTexts } from "@/lib/i18n";
import type { Receipt } from "@/lib/receipt";
import { countPrint, printedBefore } from "@/lib/print-count";
import { printReceipt } from "./receipt-print";

// Receipts whose automatic print has been started in this page's life: each is printed by itself once at most.
const started = new Set<string>();

/**
 * Registers a sale's receipt with the fiscal module once, whether it is ever shown or printed: the
 * same query the receipt's fiscal notice shows, so a shown receipt waits for this one, and a failed
 * one is offered again there. The result, or null when there is none.
 */
export function registerOnce(qc: QueryClient, receipt: Receipt, modules: readonly string[] | undefined): Promise<FiscalReceipt | null> {
  const settled = qc.getQueryState(fiscalQueryKey(receipt));
  if (!fiscalInUse(isDesktopShell(), modules) || (settled?.status === "error" && settled.fetchStatus === "idle")) {
    return Promise.resolve(null);
  }
  return qc
    .fetchQuery<FiscalOutcome>({
      queryKey: fiscalQueryKey(receipt),
      queryFn: () => registerFiscal(receipt),
      retry: false,
      staleTime: Infinity,
      gcTime: Infinity,
    })
    .then(
      (o) => (o.kind === "done" ? o.result : null),
      () => null,
    );
}

/**
 * When the printer settings ask for it, prints a new receipt once its fiscal registration has
 * ended, whether the receipt is still shown or not, unless it has been printed by hand by then. The registration is the same query the
 * receipt's fiscal notice shows, so it runs once. `onPrinted` gets the counted receipt.
 */
export function autoPrintOnce(
  qc: QueryClient,
  receipt: Receipt,
  modules: readonly string[] | undefined,
  onPrinted: (counted: Receipt) => void,
): void {
  if (!isDesktopShell() || (receipt.printed_count ?? 0) !== 0 || started.has(receipt.id)) return;
  started.add(receipt.id);
  const fiscal = registerOnce(qc, receipt, modules);
  void (async () => {
    const printers = await qc.fetchQuery(printersQuery).catch(() => null);
    if (!printers?.settings?.auto_print || !printers.settings.printer) return;
    const result = await fiscal;
    // The cashier may have printed it by hand while it was being registered: that was its one paper.
    if (await printedBefore(receipt.id)) return;
    // A failed count prints nothing: every print of a receipt is counted first.
    const counted = await countPrint(receipt.id).catch(() => null);
    if (!counted) return;
    onPrinted(counted);
    void qc.invalidateQueries({ queryKey: ["order", counted.order_id ?? receipt.order_id] });
    await printReceipt(counted, currentTexts(), result);
  })();
}
