import type { ReactNode } from "react";
import { LazyAccountMenu } from "./LazyAccountMenu";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { useBrowserOnline } from "@/utils/use-browser-online";
import "./floor-frame.css";

/** The whole-window frame of the floor, the tab and the kitchen: who, the network, the screen's actions. */
export function FloorFrame({ title, actions, children }: { title?: string; actions?: ReactNode; children?: ReactNode }) {
  const t = useT();
  const session = useSession();
  const online = useBrowserOnline();
  return (
    <div className="floor-frame">
      <header className="floor-header">
        <h1 className="floor-title">
          {title || session.tenant?.name || ""}
          <span className="floor-user"> · {session.user?.display_name ?? ""}</span>
        </h1>
        <span className={online ? "floor-net success-text" : "floor-net error-text"}>{online ? t.common.online : t.common.offline}</span>
        <div className="floor-actions">
          {actions}
          <LazyAccountMenu />
        </div>
      </header>
      {!online && (
        <div className="floor-offline" role="alert">
          {t.floor.offlineBanner}
        </div>
      )}
      <div className="floor-content">{children}</div>
    </div>
  );
}
