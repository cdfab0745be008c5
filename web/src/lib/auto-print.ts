/* The automatic print of a sale's receipt: it belongs to the sale, not to the dialog that shows the receipt. */
import type { QueryClient } from "@tanstack/react-query";
import { isDesktopShell } from "@/lib/desktop/bridge";
import { printersQuery } from "@/lib/desktop/till-queries";
import type { FiscalReceipt } from "@/lib/desktop/types";
import { fiscalInUse, fiscalQueryKey, registerFiscal, type FiscalOutcome } from "@/lib/fiscal";
import { currentTexts } from "@/lib/i18n";
import type { Receipt } from "@/lib/receipt";
import { countPrint, printedBefore } from "@/lib/print-count";
import { forgetRegistration, oweRegistration, receiptLines, type OwedRegistration } from "@/lib/owed";
import type { Owner } from "@/lib/api/kept-attempts";
import { printReceipt, type PrintOutcome } from "./receipt-print";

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
  return registration(qc, receipt).then(
    (o) => (o.kind === "done" ? o.result : null),
    () => null,
  );
}

/** The receipt's one registration, as the receipt's fiscal notice shows it; rejects when it failed. */
export const registration = (qc: QueryClient, receipt: Pick<Receipt, "order_id" | "return_id">) =>
  qc.fetchQuery<FiscalOutcome>({
    queryKey: fiscalQueryKey(receipt as Receipt),
    queryFn: () => registerFiscal(receipt as Receipt),
    retry: false,
    staleTime: Infinity,
    gcTime: Infinity,
  });

/**
 * A booking's registration is owed, where it outlives a crash, before the booking is shown. This
 * resolves once the store has answered the write: a store that failed has told the cashier (the page
 * state's notice), and the registration then lasts for this run only. A start carries out what is
 * still owed (see the till's owed work).
 */
export async function registerOwed(
  qc: QueryClient,
  receipt: Receipt,
  modules: readonly string[] | undefined,
  owner?: Owner,
  lines?: string,
): Promise<void> {
  // Whose it is and what it sold: told at an unpairing, carried out only at its shop.
  const owed: OwedRegistration | null = receipt.order_id
    ? {
        order_id: receipt.order_id,
        ...(receipt.return_id ? { return_id: receipt.return_id } : {}),
        ...(owner ? { owner } : {}),
        lines: lines || receiptLines(receipt),
        total: typeof receipt.payload?.total_amount === "number" ? receipt.payload.total_amount : 0,
      }
    : null;
  if (!owed || !fiscalInUse(isDesktopShell(), modules)) return void registerOnce(qc, receipt, modules);
  await oweRegistration(owed);
  void registration(qc, receipt).then(
    () => forgetRegistration(owed),
    () => undefined,
  );
}

/**
 * When the printer settings ask for it, prints a new receipt once its fiscal registration has
 * ended, whether the receipt is still shown or not, unless it has been printed by hand by then. The registration is the same query the
 * receipt's fiscal notice shows, so it runs once. `onPrinted` gets the counted receipt. Resolves
 * with how it was printed, for the screen to tell; null when it printed nothing.
 */
export async function autoPrintOnce(
  qc: QueryClient,
  receipt: Receipt,
  modules: readonly string[] | undefined,
  onPrinted: (counted: Receipt) => void,
): Promise<PrintOutcome | null> {
  if (!isDesktopShell() || (receipt.printed_count ?? 0) !== 0 || started.has(receipt.id)) return null;
  started.add(receipt.id);
  const fiscal = registerOnce(qc, receipt, modules);
  const printers = await qc.fetchQuery(printersQuery).catch(() => null);
  if (!printers?.settings?.auto_print || !printers.settings.printer) return null;
  const result = await fiscal;
  // The cashier may have printed it by hand while it was being registered: that was its one paper.
  if (await printedBefore(receipt.id)) return null;
  // A failed count prints nothing: every print of a receipt is counted first.
  const counted = await countPrint(receipt.id).catch(() => null);
  if (!counted) return null;
  onPrinted(counted);
  void qc.invalidateQueries({ queryKey: ["order", counted.order_id ?? receipt.order_id] });
  return printReceipt(counted, currentTexts(), result);
}
