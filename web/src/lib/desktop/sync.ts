import type { QueryClient } from "@tanstack/react-query";
import { desktop } from "./bridge";
import { onlineState, setOnline } from "./online";
import { pageLoader } from "../navigation";
import { queryKeys } from "../query-keys";
import type { DesktopStatus, SyncOutcome } from "./types";

/**
 * Why the core signed the till out, as the sign-in page names it: a clock put
 * back is the cashier's to mend at this computer, unlike a lease that ran out.
 */
export function signOutReason(status: DesktopStatus): "clock" | "lease" | "session" {
  const state = status.grant?.state;
  if (state == null || state === "active") return "session";
  return state === "clock_rollback" ? "clock" : "lease";
}

/** What one "desktop://sync" payload changes on the page. */
export async function applySyncOutcome(outcome: SyncOutcome, queryClient: QueryClient): Promise<void> {
  if (outcome.online === true) setOnline(true);
  else if (typeof outcome.error === "string" && outcome.error !== "") setOnline(false);

  void queryClient.invalidateQueries({ queryKey: queryKeys.desktopStatus });
  if (outcome.sent > 0) void queryClient.invalidateQueries({ queryKey: queryKeys.desktopJournal });
  if (outcome.grant_renewed === true) void queryClient.invalidateQueries({ queryKey: queryKeys.offlineCatalog });

  if (outcome.signed_out === true) {
    queryClient.setQueryData(queryKeys.me, null);
    let reason = "session";
    try {
      reason = signOutReason(await desktop.status());
    } catch {
      reason = "session";
    }
    pageLoader.load("/login?reason=" + reason);
  }
}

/** When the page comes back online every query is marked stale and the shown ones fetched again. */
export function refetchWhenOnline(queryClient: QueryClient): () => void {
  let last = onlineState.get();
  return onlineState.subscribe(() => {
    const now = onlineState.get();
    if (now !== last && now) void queryClient.invalidateQueries();
    last = now;
  });
}
