import { Suspense, useEffect, useState } from "react";
import { lazyPart, ScreenErrorBoundary } from "@/components/ScreenErrorBoundary";
import { desktop, isDesktopShell, updateOverlayVisible } from "@/lib/desktop/bridge";
import type { UpdateStatus } from "@/lib/desktop/types";

// The dialog's code is fetched only when an update is due: most page loads never show it.
const UpdateDialog = lazyPart(() => import("./UpdateDialog").then((m) => m.UpdateDialog));

/** Full-window notice that this till must be updated; it cannot be dismissed. */
export function UpdateOverlay() {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  useEffect(() => {
    if (!isDesktopShell()) return;
    let active = true;
    let unlisten: (() => Promise<void>) | null = null;
    desktop.updateStatus().then(
      (s) => {
        if (active) setStatus(s);
      },
      () => undefined,
    );
    desktop
      .onUpdate((s) => {
        if (active) setStatus(s);
      })
      .then(
        (stop) => {
          if (active) unlisten = stop;
          else void stop();
        },
        () => undefined,
      );
    return () => {
      active = false;
      if (unlisten) void unlisten();
    };
  }, []);
  if (!updateOverlayVisible(status)) return null;
  return (
    <ScreenErrorBoundary>
      <Suspense fallback={null}>
        <UpdateDialog status={status as UpdateStatus} />
      </Suspense>
    </ScreenErrorBoundary>
  );
}
