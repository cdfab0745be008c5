/*
 * What the till keeps for another cashier's purchase, told to whoever is at the till while its own cashier
 * is not (signed out, or another cashier signed in): a confirmed sale it still has to complete, a booking
 * whose receipt they have not seen, a refusal they have not acted on. Its lines, its total and whose it
 * is; nothing here opens, prints, dismisses or rings it up: that is its cashier's, once they are back.
 */
import { useSyncExternalStore } from "react";
import { useT } from "@/lib/i18n";
import { owedReceiptTold, useOwedWaiting } from "@/lib/owed";
import { atTill, keptLines, keptTotal, keptVersion, unansweredSale, waitingSales } from "@/lib/unanswered-sale";
import { formatMoney } from "@/utils/money";

// A body with no goods is no purchase waiting: the till sets it aside and says so itself.
const hasGoods = (a: { sent: readonly { body: unknown }[] }) => {
  const items = (a.sent[0]?.body as { items?: unknown } | null)?.items;
  return Array.isArray(items) && items.length > 0;
};

/** `signedIn`: shown to a signed-in cashier, who is told what waits for others once the till knows who they are. */
export function KeptSaleNote({ signedIn = false }: { signedIn?: boolean }) {
  const t = useT();
  useSyncExternalStore(unansweredSale.subscribe, keptVersion);
  const all = useOwedWaiting();
  const waiting = signedIn && !atTill() ? { receipts: [], refusals: [] } : all;
  return (
    <>
      {waitingSales().filter(({ attempt: a }) => hasGoods(a)).map(({ attempt: a }) => (
        <p key={a.key} className="warning-box" role="status">
          {a.owner?.name
            ? t.keptOwner.waits(a.owner.name, keptLines(a), formatMoney(keptTotal(a)))
            : t.idem.signedOutSale(keptLines(a), formatMoney(keptTotal(a)))}
        </p>
      ))}
      {waiting.receipts.map(({ o, name }) => {
        const { lines, total } = owedReceiptTold(o);
        const id = o.kind === "booked" ? o.receipt.id : o.input.client_sale_id;
        return (
          <p key={id} className="warning-box" role="status">
            {name ? t.keptOwner.receiptWaits(name, lines, formatMoney(total)) : t.keptOwner.receiptWaitsUnnamed(lines, formatMoney(total))}
          </p>
        );
      })}
      {waiting.refusals.map(({ r, name }) => (
        <p key={r.key} className="warning-box" role="status">
          {name ? t.keptOwner.refusalWaits(name, r.lines, formatMoney(r.total)) : t.keptOwner.refusalWaitsUnnamed(r.lines, formatMoney(r.total))}
        </p>
      ))}
    </>
  );
}
