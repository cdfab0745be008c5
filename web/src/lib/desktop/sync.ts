import type { QueryClient } from "@tanstack/react-query";
import { desktop } from "./bridge";
import { onlineState, setOnline } from "./online";
import { pageLoader } from "../navigation";
import type { SyncOutcome } from "./types";

/** What one "desktop://sync" payload changes on the page. */
export async function applySyncOutcome(outcome: SyncOutcome, queryClient: QueryClient): Promise<void> {
  if (outcome.online === true) setOnline(true);
  else if (typeof outcome.error === "string" && outcome.error !== "") setOnline(false);

  void queryClient.invalidateQueries({ queryKey: ["desktop-status"] });
  if (outcome.sent > 0) void queryClient.invalidateQueries({ queryKey: ["desktop-journal"] });
  if (outcome.grant_renewed === true) void queryClient.invalidateQueries({ queryKey: ["offline-catalog"] });

  if (outcome.signed_out === true) {
    queryClient.setQueryData(["me"], null);
    let reason = "session";
    try {
      const status = await desktop.status();
      if (status.grant && status.grant.state !== "active") reason = "lease";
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
