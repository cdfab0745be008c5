import { useSyncExternalStore, type ReactNode } from "react";
import { Link } from "react-router";
import { LazyAccountMenu } from "@/components/LazyAccountMenu";
import { useT } from "@/lib/i18n";
import { usePermission, useSession } from "@/lib/session";
import { FiscalButton } from "./FiscalSettings";
import { JournalIndicator } from "./JournalIndicator";
import { PrinterButton } from "./PrinterSettings";

function subscribeNetwork(cb: () => void) {
  window.addEventListener("online", cb);
  window.addEventListener("offline", cb);
  return () => {
    window.removeEventListener("online", cb);
    window.removeEventListener("offline", cb);
  };
}
const browserOnline = () => navigator.onLine;

/** The online cashier's header (also around the open-shift form): who, devices, the screen's actions. */
export function TillHeader({ actions }: { actions?: ReactNode }) {
  const t = useT();
  const session = useSession();
  const can = usePermission();
  const online = useSyncExternalStore(subscribeNetwork, browserOnline, () => true);
  return (
    <>
      <header className="screen-header till-header">
        <div className="till-who">
          {session.tenant.name} · {session.user.display_name}
        </div>
        <span className={online ? "success-text" : "error-text"}>{online ? t.common.online : t.common.offline}</span>
        <div className="till-tools">
          <JournalIndicator />
          <PrinterButton />
          <FiscalButton />
          {actions}
          {can("orders.read") && (
            <Link className="btn btn-ghost btn-size-sm" to="/admin/sales">
              {t.pos.sales}
            </Link>
          )}
          {can("reports.read") && (
            <Link className="btn btn-ghost btn-size-sm" to="/admin">
              {t.pos.admin}
            </Link>
          )}
          <LazyAccountMenu />
        </div>
      </header>
      {!online && <div className="warning-box">{t.pos.offlineBanner}</div>}
    </>
  );
}
