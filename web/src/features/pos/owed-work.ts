/*
 * After a start (and whenever the shop is found again), the till carries out what an earlier run
 * left owed for a sale the cashier confirmed: each booking's registration, once, and the offline
 * sales' receipts, shown by whichever cashier is on the screen until the cashier goes on from it.
 */
import type { QueryClient } from "@tanstack/react-query";
import { registration } from "@/lib/auto-print";
import { toast } from "@/components/ui/toast";
import { desktop, isDesktopError } from "@/lib/desktop/bridge";
import { desktopStatusQuery } from "@/lib/desktop/till-queries";
import { fiscalInUse } from "@/lib/fiscal";
import { currentTexts } from "@/lib/i18n";
import { forgetReceipt, forgetRegistration, owedReceipts, owedRegistrations, registrationHere, thisRun, whoseReceipt } from "@/lib/owed";
import type { RecordSaleInput } from "@/lib/desktop/types";
import type { SessionRecord } from "@/lib/session-types";
import { keptSales } from "./kept-sales";
import { keepSaleIdAfter, localReceipt } from "./offline-rules";

/** The owed receipt of this sale is paid once its receipt has been on the screen and the cashier went on from it. */
export function forgetReceiptWhenClosed(id: string): Promise<void> {
  return new Promise((done) => {
    let seen = keptSales.get().offline?.record.id === id;
    const stop = keptSales.subscribe(() => {
      if (keptSales.get().offline?.record.id === id) seen = true;
      else if (seen) {
        stop();
        void forgetReceipt(id).then(done);
      }
    });
  });
}

// Offline receipts looked at in this page's life: each is shown once per start, then waits for the cashier.
const looked = new Set<string>();
// The offline receipts shown one after another, each once the cashier went on from the one before.
let shownInTurn: Promise<void> = Promise.resolve();
let running = false;
let again: (() => Promise<void>) | null = null;

/**
 * Registrations need the shop (its fiscal draft): with it out of reach they wait for its return.
 * Asked for while a run is going, it runs again once that run ends, with what it was asked for last.
 */
export async function carryOutOwed(qc: QueryClient, session: SessionRecord, online: boolean): Promise<void> {
  if (running) {
    again = () => carryOutOwed(qc, session, online);
    return;
  }
  running = true;
  try {
    // Only this shop's: its draft is asked of the shop the till is paired with (another's is none of its business).
    for (const owed of online ? (await owedRegistrations()).filter(registrationHere) : []) {
      // A failure stays owed, for the next start or the shop's return; the queue never registers a document twice.
      if (!fiscalInUse(true, session.modules)) await forgetRegistration(owed);
      else await registration(qc, owed).then(() => forgetRegistration(owed), () => undefined);
    }
    // Each offline receipt owed in turn, the next once the cashier went on from the one before.
    for (const o of await owedReceipts()) {
      // One of this run's is with the screen that made it.
      // Another cashier's waits for them (told as theirs): asked again when the cashier at the till changes.
      if (o.kind !== "offline" || o.run === thisRun || looked.has(o.input.client_sale_id) || !whoseReceipt(o).mine) continue;
      looked.add(o.input.client_sale_id);
      const input = o.input;
      shownInTurn = shownInTurn.then(() => showOffline(qc, session, input)).then((closed) => closed ?? undefined);
    }
  } finally {
    running = false;
    const next = again;
    again = null;
    if (next) void next();
  }
}

/** Records (or finds) the owed offline sale and shows its receipt; resolves with its closing, or null when nothing is shown. */
async function showOffline(qc: QueryClient, session: SessionRecord, input: RecordSaleInput): Promise<Promise<void> | null> {
  try {
    // The journal answers a sale it holds from its record; one it never got is recorded now: the cashier confirmed it.
    const sale = await desktop.recordSale(input);
    const status = await qc.fetchQuery(desktopStatusQuery).catch(() => null);
    // A receipt the cashier is looking at stays; this one follows it.
    if (keptSales.get().offline) {
      await new Promise<void>((go) => {
        const stop = keptSales.subscribe(() => keptSales.get().offline || (stop(), go()));
      });
    }
    keptSales.set({ offline: { record: localReceipt(sale, session, status), seq: sale.device_seq, note: null } });
    return forgetReceiptWhenClosed(sale.client_sale_id);
  } catch (e) {
    const message = isDesktopError(e) ? e.message : String(e);
    if (isDesktopError(e) && keepSaleIdAfter(e.code)) looked.delete(input.client_sale_id);
    else {
      void forgetReceipt(input.client_sale_id);
      toast.error(currentTexts().pos.saleFailed, { description: message });
    }
    return null;
  }
}
