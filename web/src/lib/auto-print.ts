/* The automatic print of a sale's receipt: it belongs to the sale, not to the dialog that shows the receipt. */
import type { QueryClient } from "@tanstack/react-query";
import { isDesktopShell } from "@/lib/desktop/bridge";
import { printersQuery } from "@/lib/desktop/till-queries";
import type { FiscalReceipt } from "@/lib/desktop/types";
import { fiscalInUse, fiscalQueryKey, registerFiscal, type FiscalOutcome } from "@/lib/fiscal";
import { currentTexts } from "@/lib/i18n";
import type { Receipt } from "@/lib/receipt";
import { countPrint, printedBefore } from "@/lib/print-count";
import { newUuid } from "@/lib/api/client";
import { outcomeUnknown } from "@/lib/api/idempotency";
import type { Owner } from "@/lib/api/kept-attempts";
import { rereadDelay } from "@/lib/desktop/page-state";
import { forgetRegistration, oweRegistration, owedPrintAsked, owedPrintCounted, owedReceiptPrinted, owedReceipts, receiptLines, type OwedRegistration } from "@/lib/owed";
import { owedPrintStep } from "@/lib/owed-print";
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

// The receipts whose print waits for the shop or the printer to answer again, each with its next try.
const waiting = new Map<string, { failures: number; timer: ReturnType<typeof setTimeout>; again: () => void }>();

/** Tries every waiting print now (the shop was found again). */
export function printWaitingNow(): void {
  for (const [id, w] of waiting) {
    clearTimeout(w.timer);
    waiting.delete(id);
    w.again();
  }
}

/**
 * When the printer settings ask for it, prints a new receipt once its fiscal registration has
 * ended, whether the receipt is still shown or not, unless it has been printed by hand by then. The registration is the same query the
 * receipt's fiscal notice shows, so it runs once. `onPrinted` gets the counted receipt. Resolves
 * with how it was printed, for the screen to tell; null when it printed nothing.
 *
 * An owed receipt is printed exactly once across a crash: its count is asked under a key kept first, and
 * its counted paper kept before the job; after a start it goes on from where it was. A count or a reading
 * of the settings that fails is tried again, later or as soon as the shop is found, until it prints.
 */
export async function autoPrintOnce(
  qc: QueryClient,
  receipt: Receipt,
  modules: readonly string[] | undefined,
  onPrinted: (counted: Receipt) => void,
  /** Told how a print tried again later went. */
  tellLater: (printed: PrintOutcome | null) => void = () => undefined,
): Promise<PrintOutcome | null> {
  if (!isDesktopShell() || started.has(receipt.id)) return null;
  started.add(receipt.id);
  const w = waiting.get(receipt.id);
  if (w) clearTimeout(w.timer);
  try {
    const printed = await printOwed(qc, receipt, modules, onPrinted);
    waiting.delete(receipt.id);
    return printed;
  } catch (e) {
    waiting.delete(receipt.id);
    // The shop answered no (the receipt unknown, the print not allowed): not tried again; the cashier's button is left.
    if (!outcomeUnknown(e)) return null;
    started.delete(receipt.id);
    const failures = (w?.failures ?? 0) + 1;
    const again = () => void autoPrintOnce(qc, receipt, modules, onPrinted, tellLater).then(tellLater);
    waiting.set(receipt.id, { failures, again, timer: setTimeout(() => (waiting.delete(receipt.id), again()), rereadDelay(failures)) });
    return null;
  }
}

async function printOwed(
  qc: QueryClient,
  receipt: Receipt,
  modules: readonly string[] | undefined,
  onPrinted: (counted: Receipt) => void,
): Promise<PrintOutcome | null> {
  const owed = (await owedReceipts()).find((o) => o.kind === "booked" && o.receipt.id === receipt.id);
  const step = owedPrintStep(receipt, owed);
  if (step.do === "nothing") return null;
  const fiscal = registerOnce(qc, receipt, modules);
  let counted: Receipt;
  if (step.do === "print") counted = step.counted;
  else {
    if (step.key === null) {
      if ((receipt.printed_count ?? 0) !== 0) return null;
      const printers = await qc.fetchQuery(printersQuery);
      if (!printers?.settings?.auto_print || !printers.settings.printer) return null;
      await fiscal;
      // The cashier may have printed it by hand while it was being registered: that was its one paper.
      if (await printedBefore(receipt.id)) return null;
    } else await fiscal;
    const key = step.key ?? newUuid();
    if (step.key === null) await owedPrintAsked(receipt.id, key);
    // A failed count prints nothing: every print of a receipt is counted first.
    counted = await countPrint(receipt.id, key);
    await owedPrintCounted(counted);
  }
  onPrinted(counted);
  void qc.invalidateQueries({ queryKey: ["order", counted.order_id ?? receipt.order_id] });
  const printed = await printReceipt(counted, currentTexts(), await fiscal);
  await owedReceiptPrinted(counted);
  return printed;
}
