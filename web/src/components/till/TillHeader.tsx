import { Suspense, type ReactNode } from "react";
import { Link } from "@/lib/router";
import { LazyAccountMenu } from "@/components/LazyAccountMenu";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { useBrowserOnline } from "@/utils/use-browser-online";
import { FiscalButton } from "./FiscalSettings";
import { JournalIndicator } from "./JournalIndicator";
import { PrinterButton } from "./PrinterSettings";
import { lazyPart } from "@/components/ScreenErrorBoundary";

// Needed only once the till has drawn: it tells of a store that failed, before the next sale goes.
const PageStateNotice = lazyPart(() => import("./PageStateNotice").then((m) => m.PageStateNotice));
const KeptSaleNote = lazyPart(() => import("@/components/KeptSaleNote").then((m) => m.KeptSaleNote));
const SalesAwayNote = lazyPart(() => import("@/components/SalesAwayNote").then((m) => m.SalesAwayNote));

/**
 * The online cashier's header (also around the open-shift form): who, the devices, the screen's actions;
 * under it, in a region of their own that the till makes room for, the notices of the whole till.
 */
export function TillHeader({ actions }: { actions?: ReactNode }) {
  const t = useT();
  const session = useSession();
  const online = useBrowserOnline();
  const perms = session.permissions ?? [];
  return (
    <>
      <header className="pos-header till-header">
        <div className="pos-who">
          {session.tenant?.name ?? ""} · {session.user?.display_name ?? ""}
        </div>
        <span className={online ? "pos-online" : "pos-offline"}>
          <span className="pos-dot" aria-hidden />
          {online ? t.common.online : t.common.offline}
        </span>
        <div className="till-tools">
          <JournalIndicator />
          <PrinterButton />
          <FiscalButton />
          {actions}
        </div>
        <nav className="pos-links">
          {perms.includes("orders.read") && <Link to="/admin/sales">{t.pos.sales}</Link>}
          {perms.includes("reports.read") && <Link to="/admin">{t.pos.admin}</Link>}
          <LazyAccountMenu />
        </nav>
      </header>
      <div className="notices till-notices">
        {!online && (
          <div className="pos-banner" role="alert">
            {t.pos.offlineBanner}
          </div>
        )}
        <Suspense fallback={null}>
          <PageStateNotice />
          <KeptSaleNote signedIn />
          <SalesAwayNote />
        </Suspense>
      </div>
    </>
  );
}
