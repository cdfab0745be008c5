/* Recording the offline cashier's sale in the core's journal, and what follows it: its receipt, the print, the quotas. */
import { useRef, useState, type Dispatch, type SetStateAction } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { toast } from "@/components/ui/toast";
import { newUuid } from "@/lib/api/client";
import type { CartLine } from "@/lib/cart";
import { desktop, isDesktopError, toDesktopError } from "@/lib/desktop/bridge";
import { desktopStatusQuery } from "@/lib/desktop/till-queries";
import type { DesktopStatus, RecordSaleInput } from "@/lib/desktop/types";
import { useT } from "@/lib/i18n";
import { forgetReceipt, oweReceipt } from "@/lib/owed";
import type { Payment } from "@/lib/payment";
import { useSession } from "@/lib/session";
import { afterPaint, nextPaint } from "@/utils/use-made-after-paint";
import { keptSales } from "../kept-sales";
import { keepSaleIdAfter, leftAfter, localReceipt, recordInput, sameSale, tenderedOverJournalMax } from "../offline-rules";
import { forgetReceiptWhenClosed } from "../owed-work";
import { learnQuotas } from "./offline-quotas";
import { autoPrintOffline } from "./offline-receipt-print";

export interface OfflineSale {
  /** Records the cart with these payments; a failure is left in `payError` with the cart kept. */
  pay: (payments: Payment[]) => Promise<void>;
  busy: boolean;
  payError: string | null;
  setPayError: (error: string | null) => void;
}

export function useOfflineSale({
  cart,
  setCart,
  status,
  closePayment,
}: {
  cart: CartLine[];
  setCart: Dispatch<SetStateAction<CartLine[]>>;
  status: DesktopStatus | undefined;
  closePayment: () => void;
}): OfflineSale {
  const t = useT();
  const session = useSession();
  const queryClient = useQueryClient();
  const [payError, setPayError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The sale id of the current attempt, with what was sent under it.
  const pending = useRef<{ id: string; input: RecordSaleInput } | null>(null);

  async function pay(payments: Payment[]) {
    setBusy(true);
    setPayError(null);
    try {
      const attempt = pending.current;
      const asked = recordInput(attempt?.id ?? newUuid(), cart, payments);
      let input = asked;
      if (attempt) {
        // After a storage failure the earlier attempt may be in the journal after all. Then it is
        // sent again exactly as it was, so the core answers that sale and no other is made of it;
        // a journal that cannot be read decides nothing, so the attempt stops with the cart kept.
        let stored: boolean;
        try {
          stored = (await desktop.journalList(null, 100)).some((e) => e.client_sale_id === attempt.id);
        } catch (e) {
          setPayError(toDesktopError(e).message);
          return;
        }
        if (stored) input = attempt.input;
      }
      pending.current = { id: input.client_sale_id, input };
      // Its receipt is owed to the screen, where it outlives a crash, before the journal records it.
      // Named by its lines when they are this cart's, as an unpairing tells what it lets go of.
      const lines = input === asked ? cart.map((l) => `${l.productName}${l.variantName ? ` ${l.variantName}` : ""} ×${l.qty / 1000}`).join(", ") : undefined;
      await oweReceipt(input, lines);
      const sale = await desktop.recordSale(input);
      pending.current = null;
      // The window draws nothing while the core writes its journal; the receipt waits for the frame
      // that comes after the write, or the write and the two dialogs made one long frame.
      await nextPaint();
      // The journal holds another cart than the one on screen: its receipt is shown for what it
      // holds, and what it lacks stays in the cart to be sold.
      const earlier = !sameSale(input, asked);
      const left = earlier ? leftAfter(cart, input.lines) : [];
      const record = localReceipt(sale, session, status);
      closePayment();
      setCart(left);
      keptSales.set({ offline: { record, seq: sale.device_seq, note: earlier ? (left.length > 0 ? "left" : "stored") : null } });
      void forgetReceiptWhenClosed(record.id);
      // The notice is drawn once the receipt is on the screen: drawn with it, the two dialogs and
      // the notice made one long frame.
      if (!earlier) afterPaint(() => toast.success(t.desktop.savedOffline, { description: t.desktop.savedOfflineHint }));
      autoPrintOffline(record, t);
      void queryClient.invalidateQueries({ queryKey: desktopStatusQuery.queryKey });
      learnQuotas(queryClient, sale, earlier);
    } catch (e) {
      if (isDesktopError(e)) {
        // Refused: nothing was recorded, and the cart is still on the screen.
        if (!keepSaleIdAfter(e.code)) {
          const refused = pending.current?.id;
          pending.current = null;
          if (refused) void forgetReceipt(refused);
        }
        setPayError(tenderedOverJournalMax(e.code, payments) ? t.pos.tooMuch : e.message);
      } else {
        pending.current = null;
        setPayError(t.pos.saleFailed);
      }
    } finally {
      setBusy(false);
    }
  }

  return { pay, busy, payError, setPayError };
}
