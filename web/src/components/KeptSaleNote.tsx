/* Signed out, the till cannot send: a confirmed sale it still has to complete is told to whoever is at the till. */
import { useSyncExternalStore } from "react";
import { useT } from "@/lib/i18n";
import { keptSaleAttempts, unansweredSale } from "@/lib/unanswered-sale";
import { formatMoney } from "@/utils/money";

const paid = (body: unknown) =>
  ((body as { payments?: { amount?: number }[] } | null)?.payments ?? []).reduce((sum, p) => sum + (typeof p?.amount === "number" ? p.amount : 0), 0);

export function KeptSaleNote() {
  const t = useT();
  useSyncExternalStore(unansweredSale.subscribe, unansweredSale.get);
  return (
    <>
      {keptSaleAttempts().map(({ attempt: a }) => (
        <p key={a.key} className="warning-box" role="status">
          {t.idem.signedOutSale(a.sent[0].shownAs ?? "", formatMoney(paid(a.sent[0].body)))}
        </p>
      ))}
    </>
  );
}
