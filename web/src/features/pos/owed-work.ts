/*
 * After a start (and whenever the shop is found again), the till carries out what an earlier run
 * left owed for a sale the cashier confirmed: each booking's registration, once, and the offline
 * sale's receipt, shown by whichever cashier is on the screen until the cashier goes on from it.
 */
import type { QueryClient } from "@tanstack/react-query";
import { registration } from "@/lib/auto-print";
import { toast } from "@/components/ui/toast";
import { desktop, isDesktopError } from "@/lib/desktop/bridge";
import { desktopStatusQuery } from "@/lib/desktop/till-queries";
import { fiscalInUse } from "@/lib/fiscal";
import { currentTexts } from "@/lib/i18n";
import { forgetReceipt, forgetRegistration, owedReceipt, owedRegistrations } from "@/lib/owed";
import type { SessionRecord } from "@/lib/session-types";
import { keptSales } from "./kept-sales";
import { keepSaleIdAfter, localReceipt } from "./offline-rules";

/** The owed receipt of this sale is paid once its receipt has been on the screen and the cashier went on from it. */
export function forgetReceiptWhenClosed(id: string): void {
  let seen = keptSales.get().offline?.record.id === id;
  const stop = keptSales.subscribe(() => {
    if (keptSales.get().offline?.record.id === id) seen = true;
    else if (seen) {
      stop();
      void forgetReceipt();
    }
  });
}

let receiptLooked = false;
let running = false;

/** Registrations need the shop (its fiscal draft): with it out of reach they wait for its return. */
export async function carryOutOwed(qc: QueryClient, session: SessionRecord, online: boolean): Promise<void> {
  if (running) return;
  running = true;
  try {
    for (const owed of online ? await owedRegistrations() : []) {
      // A failure stays owed, for the next start or the shop's return; the queue never registers a document twice.
      if (!fiscalInUse(true, session.modules)) await forgetRegistration(owed);
      else await registration(qc, owed).then(() => forgetRegistration(owed), () => undefined);
    }
    if (receiptLooked) return;
    receiptLooked = true;
    const input = await owedReceipt();
    if (!input) return;
    try {
      // The journal answers a sale it holds from its record; one it never got is recorded now: the cashier confirmed it.
      const sale = await desktop.recordSale(input);
      const status = await qc.fetchQuery(desktopStatusQuery).catch(() => null);
      if (!keptSales.get().offline) keptSales.set({ offline: { record: localReceipt(sale, session, status), seq: sale.device_seq, note: null } });
      forgetReceiptWhenClosed(sale.client_sale_id);
    } catch (e) {
      const message = isDesktopError(e) ? e.message : String(e);
      if (isDesktopError(e) && keepSaleIdAfter(e.code)) receiptLooked = false;
      else {
        void forgetReceipt();
        toast.error(currentTexts().pos.saleFailed, { description: message });
      }
    }
  } finally {
    running = false;
  }
}
