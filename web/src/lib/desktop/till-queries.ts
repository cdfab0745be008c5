import { queryOptions } from "@tanstack/react-query";
import { desktop } from "./bridge";
import { readOfflineCatalog } from "./offline-catalog";
import type { OfflineCatalogItem } from "./types";

/** The core's status with its journal counts and grant; polled while a till header shows it. */
export const desktopStatusQuery = queryOptions({
  queryKey: ["desktop-status"],
  queryFn: () => desktop.status(),
  refetchInterval: 10_000,
  retry: false,
});

/** The query key of the printers and printer settings, shared by the header and the receipt's print path. */
export const printersQueryKey = ["desktop-printers"] as const;

/** The system's printers and the stored printer settings. */
export const printersQuery = queryOptions({
  queryKey: printersQueryKey,
  queryFn: () => desktop.printers(),
  staleTime: 60_000,
  retry: false,
});

export const fiscalStatusQuery = queryOptions({
  queryKey: ["fiscal-status"],
  queryFn: () => desktop.fiscalStatus(),
  refetchInterval: 60_000,
  retry: false,
});

export const fiscalFailedQuery = queryOptions({
  queryKey: ["fiscal-failed"],
  queryFn: () => desktop.fiscalList("failed", 50),
  retry: false,
});

/** The journal's newest entries, read afresh each time the journal dialog opens and dropped when it closes. */
export const journalQuery = queryOptions({
  queryKey: ["desktop-journal"],
  queryFn: () => desktop.journalList(null, 100),
  staleTime: 0,
  gcTime: 0,
  retry: false,
});

/**
 * The offline catalog, read in pages: a page's text is taken in by the page's script in one piece,
 * and 40,000 items in one piece would hold the screen for a second. The first read shows its first
 * page at once and grows; a read again (after a sale) shows the list it replaces until it is whole.
 */
export const offlineCatalogQuery = queryOptions({
  queryKey: ["offline-catalog"],
  queryFn: ({ client, queryKey, signal }) =>
    readOfflineCatalog(client.getQueryData<OfflineCatalogItem[]>(queryKey), signal, (shown) => client.setQueryData(queryKey, shown)),
  // Items are compared one by one as their pages come (see readOfflineCatalog), not all at the end.
  structuralSharing: false,
  retry: false,
});

