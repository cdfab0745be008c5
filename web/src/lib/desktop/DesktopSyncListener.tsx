import { useEffect } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { desktop, isDesktopShell } from "./bridge";
import { applySessionEnded, applySyncOutcome, refetchWhenOnline } from "./sync";
import { followWindowNetwork } from "./window-network";
import { apiClient } from "../api/client";
import { userMoves } from "../user-moves";

/** Follows the core's sync passes and ended sessions, the online flag and the window's network; renders nothing. */
export function DesktopSyncListener() {
  const queryClient = useQueryClient();
  useEffect(() => {
    if (!isDesktopShell()) return;
    let active = true;
    let unlisten: (() => Promise<void>) | null = null;
    desktop
      .onSync((outcome) => {
        if (active) void applySyncOutcome(outcome, queryClient);
      })
      .then(
        (stop) => {
          if (active) unlisten = stop;
          else void stop();
        },
        () => undefined,
      );
    // The core removed the ended session's open attempts: the page's copy of them must not write them back.
    // Nobody is at the till any more: no kept purchase is sent, whatever the screen still shows.
    let stopEnded: (() => Promise<void>) | null = null;
    desktop
      .onSessionEnded((payload) => {
        userMoves.clear?.();
        void import("../unanswered-sale").then((m) => m.tillCashier(null));
        if (active) applySessionEnded(payload, queryClient);
      })
      .then(
        (stop) => {
          if (active) stopEnded = stop;
          else void stop();
        },
        () => undefined,
      );
    const stopOnline = refetchWhenOnline(queryClient);
    const stopNetwork = followWindowNetwork(() => apiClient.GET("/api/v1/me"));
    return () => {
      active = false;
      stopOnline();
      stopNetwork();
      if (unlisten) void unlisten();
      if (stopEnded) void stopEnded();
    };
  }, [queryClient]);
  return null;
}
