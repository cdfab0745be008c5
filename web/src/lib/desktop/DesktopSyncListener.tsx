import { useEffect } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { desktop, isDesktopShell } from "./bridge";
import { applySyncOutcome, refetchWhenOnline } from "./sync";

/** Follows the core's sync passes and the online flag; renders nothing. */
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
    const stopOnline = refetchWhenOnline(queryClient);
    return () => {
      active = false;
      stopOnline();
      if (unlisten) void unlisten();
    };
  }, [queryClient]);
  return null;
}
