import type { QueryClient } from "@tanstack/react-query";
import { offlineCatalogQuery } from "@/lib/desktop/till-queries";
import type { OfflineCatalogItem, RecordedSale } from "@/lib/desktop/types";
import { quotasAfterSale } from "../offline-rules";

/**
 * A sale changes only the quotas of what it sold: the shown catalog takes them from the recorded
 * lines and is marked stale for the next screen that reads it. A read still going on, or a sale the
 * journal held from an earlier attempt, is read again whole, since the list may not hold its quotas yet.
 */
export function learnQuotas(queryClient: QueryClient, sale: RecordedSale, earlier: boolean): void {
  const key = offlineCatalogQuery.queryKey;
  const reading = queryClient.getQueryState(key)?.fetchStatus === "fetching";
  if (earlier || sale.replayed || reading || !queryClient.getQueryData(key)) {
    void queryClient.invalidateQueries({ queryKey: key });
    return;
  }
  queryClient.setQueryData(key, (list) => (list ? (quotasAfterSale(list, sale.lines) as OfflineCatalogItem[]) : list));
  void queryClient.invalidateQueries({ queryKey: key, refetchType: "none" });
}
