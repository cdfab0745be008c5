/*
 * A shop that answers reads but takes no sale is, for selling, away: the till says so once a purchase
 * was kept that way, and offers the offline cashier for the next customers, who then wait for nothing.
 */
import { useSyncExternalStore } from "react";
import { Button } from "@/components/ui/button";
import { isDesktopShell, salesState, sellOffline } from "@/lib/desktop/bridge";
import { useT } from "@/lib/i18n";

export function SalesAwayNote() {
  const t = useT();
  const sales = useSyncExternalStore(salesState.subscribe, salesState.get, salesState.get);
  if (!isDesktopShell() || !sales.away) return null;
  if (sales.chosen)
    return (
      <p className="warning-box" role="status">
        {t.salesAway.offline}
      </p>
    );
  return (
    <div className="warning-box" role="alert">
      <p>{t.salesAway.note}</p>
      <Button type="button" onClick={sellOffline}>
        {t.salesAway.sellOffline}
      </Button>
    </div>
  );
}
