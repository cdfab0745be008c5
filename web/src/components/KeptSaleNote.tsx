/*
 * A confirmed sale the till still has to complete, told to whoever is at the till while its own cashier
 * is not (signed out, or another cashier signed in): its lines, its total and whose it is.
 */
import { useSyncExternalStore } from "react";
import { useT } from "@/lib/i18n";
import { keptLines, keptTotal, keptVersion, unansweredSale, waitingSales } from "@/lib/unanswered-sale";
import { formatMoney } from "@/utils/money";

// A body with no goods is no purchase waiting: the till sets it aside and says so itself.
const hasGoods = (a: { sent: readonly { body: unknown }[] }) => {
  const items = (a.sent[0]?.body as { items?: unknown } | null)?.items;
  return Array.isArray(items) && items.length > 0;
};

export function KeptSaleNote() {
  const t = useT();
  useSyncExternalStore(unansweredSale.subscribe, keptVersion);
  return (
    <>
      {waitingSales().filter(({ attempt: a }) => hasGoods(a)).map(({ attempt: a }) => (
        <p key={a.key} className="warning-box" role="status">
          {a.owner?.name
            ? t.keptOwner.waits(a.owner.name, keptLines(a), formatMoney(keptTotal(a)))
            : t.idem.signedOutSale(keptLines(a), formatMoney(keptTotal(a)))}
        </p>
      ))}
    </>
  );
}
