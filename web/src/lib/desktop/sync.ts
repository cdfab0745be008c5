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

/**
 * What one "desktop://session-ended" payload changes on the page. The core sends a reason when the shop
 * refused the session and no sync outcome tells of it (the page's own read met the 401): the core has
 * ended it already, and the page goes to the sign-in page with it. Without a reason (the page's own sign-out,
 * an unpairing, a sync pass whose outcome tells) the page is already on its way.
 */
export function applySessionEnded(payload: unknown, queryClient: QueryClient): void {
  const reason = typeof payload === "object" && payload !== null ? (payload as { reason?: unknown }).reason : undefined;
  if (reason !== "session" && reason !== "lease" && reason !== "clock") return;
  queryClient.setQueryData(queryKeys.me, null);
  if (window.location.pathname === "/login") return;
  pageLoader.load("/login?reason=" + reason);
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
