import { lazy, Suspense, useEffect, useSyncExternalStore, type ComponentType } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { lazyPart } from "@/components/ScreenErrorBoundary";
import { isDesktopShell, onlineState, salesState } from "@/lib/desktop/bridge";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { useTillCashier } from "@/lib/till-cashier";
import { onOwedReadAtLast } from "@/lib/owed";
import { ShiftGate } from "@/features/shifts/components/ShiftGate";
import { posCatalogQuery } from "@/features/pos/api/catalog";
import { afterPaint } from "@/utils/use-made-after-paint";

// A failed download of either variant says so, as every screen's does.
const PosPage = lazyPart(() => import("@/features/pos/components/PosPage").then((m) => m.default));
const OfflinePos = lazyPart(() => import("@/features/pos/components/OfflinePos").then((m) => m.default));
// A failed download leaves the form as it is: the till's own screen tells of them too.
const KeptPurchases = lazy(
  (): Promise<{ default: ComponentType }> => import("@/features/pos/components/KeptPurchases").catch(() => ({ default: () => null })),
);

/**
 * The route "/pos": inside the desktop shell with the server out of reach (or, the cashier choosing it,
 * a shop that takes no sale) the offline cashier, otherwise the shift gate around the online cashier.
 * Each switch starts the other variant afresh.
 */
export default function TillRoute() {
  const t = useT();
  const online = useSyncExternalStore(onlineState.subscribe, onlineState.get, onlineState.get);
  const sales = useSyncExternalStore(salesState.subscribe, salesState.get, salesState.get);
  const offline = isDesktopShell() && (!online || (sales.away && sales.chosen));
  const queryClient = useQueryClient();
  const session = useSession();
  const modules = session.modules;
  const cashier = useTillCashier();
  // A confirmed sale left unanswered is completed by the till while a signed-in till is on the screen.
  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    void import("@/features/pos/purchase-completer").then((m) => gone || (stop = m.startCompleter(queryClient, modules)));
    return () => {
      gone = true;
      stop?.();
    };
  }, [queryClient, modules]);
  // The offline cashier's code is taken in while the till is online: a lost connection then
  // shows it at once, where fetching it first held the offline tiles back by a third of a second.
  useEffect(() => {
    if (isDesktopShell()) return afterPaint(OfflinePos.preload);
  }, []);
  // What an earlier run left owed for a confirmed sale (its registration, its receipt) is carried
  // out after the start, and again whenever the shop is found, and for each cashier once the till knows who is at it.
  useEffect(() => {
    if (!isDesktopShell() || !cashier) return;
    void import("@/features/pos/owed-work").then((m) => m.carryOutOwed(queryClient, session, online));
    // A receipt's print that waits for the shop goes on at once.
    if (online) void import("@/lib/auto-print").then((m) => m.printWaitingNow());
    // A kept list read only after its read had failed holds work the start did not see.
    return onOwedReadAtLast(
      () => void import("@/features/pos/owed-work").then((m) => m.carryOutOwed(queryClient, session, onlineState.get())),
    );
  }, [online, cashier]);
  return (
    <Suspense fallback={<p className="centered-text">{t.common.loading}</p>}>
      {offline ? (
        <OfflinePos key="offline" />
      ) : (
        <ShiftGate
          key="online"
          waiting={
            // A shift closed at the shop while a purchase waited: its outcome is told where the cashier opens the next one.
            <Suspense fallback={null}>
              <div className="stack" style={{ maxWidth: "40rem", margin: "0 auto 1rem" }}>
                <KeptPurchases />
              </div>
            </Suspense>
          }
        >
          {(shift, menu) => {
            // The first catalog is asked for as soon as the shift names its branch, while the
            // cashier's screen is still being loaded: a large shop's catalog takes longer to
            // come than the screen's code. Later reads are the screen's own.
            const catalog = posCatalogQuery(shift.branch_id);
            if (queryClient.getQueryState(catalog.queryKey) === undefined) void queryClient.prefetchQuery(catalog);
            return <PosPage shift={shift} shiftMenu={menu} />;
          }}
        </ShiftGate>
      )}
    </Suspense>
  );
}
