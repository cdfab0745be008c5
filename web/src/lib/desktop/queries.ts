import { queryOptions } from "@tanstack/react-query";
import { desktop } from "./bridge";
import { queryKeys } from "../query-keys";

/**
 * The core's status. Retried as every other query: a core that is still
 * starting must not make an unpaired till look like a browser.
 */
export const desktopStatusQuery = queryOptions({
  queryKey: queryKeys.desktopStatus,
  queryFn: () => desktop.status(),
});
