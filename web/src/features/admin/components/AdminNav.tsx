import type { ComponentType } from "react";
import { Link, NavLink, useLocation } from "@/lib/router";
import {
  Bike, Boxes, ChartColumn, ChefHat, ClipboardList, Contact, Package, Settings, Store, Timer, Users, UtensilsCrossed,
} from "lucide-react";
import { Button } from "@/components/ui/button";
import { useT } from "@/lib/i18n";
import { useBranch, useSession } from "@/lib/session";
import { cn } from "@/utils/cn";
import { isNavActive, visibleNav, visibleShortcuts, type NavIcon, type ShortcutKey } from "../nav";

const ICONS: Record<NavIcon, ComponentType<{ size?: number; "aria-hidden"?: boolean }>> = {
  chart: ChartColumn,
  clipboard: ClipboardList,
  bike: Bike,
  timer: Timer,
  contact: Contact,
  package: Package,
  boxes: Boxes,
  users: Users,
  gear: Settings,
};

const SHORTCUT_ICONS: Record<ShortcutKey, ComponentType<{ size?: number; "aria-hidden"?: boolean }>> = {
  tables: UtensilsCrossed,
  kitchen: ChefHat,
  openPos: Store,
};

export interface AdminNavProps {
  /** Called when a link is chosen (the narrow layout closes its sheet). */
  onNavigate?: () => void;
}

/** The back office's menu panel: tenant badge, permitted entries, shortcuts to the other screens. */
export function AdminNav({ onNavigate }: AdminNavProps) {
  const t = useT();
  const session = useSession();
  const { branch } = useBranch();
  const { pathname } = useLocation();
  const groups = visibleNav(session);
  const shortcuts = visibleShortcuts(session, branch);
  const name = session.tenant.name ?? "";
  return (
    <div className="admin-nav">
      <div className="admin-tenant">
        <span className="admin-tenant-mark" aria-hidden>
          {name.charAt(0).toUpperCase()}
        </span>
        <span className="admin-tenant-text">
          <span className="admin-tenant-name" title={name}>
            {name}
          </span>
          <span className="admin-tenant-product">Pelvarok</span>
        </span>
      </div>
      <nav className="admin-nav-groups" aria-label={t.common.menu}>
        {groups.map((g) => (
          <div key={g.title} className="admin-nav-group">
            <div className="admin-nav-group-title">{t.nav[g.title]}</div>
            {g.entries.map((e) => {
              const Icon = ICONS[e.icon];
              const active = isNavActive(e.path, pathname);
              return (
                <NavLink
                  key={e.path}
                  to={e.path}
                  end={e.path === "/admin"}
                  className={cn("admin-link", active && "admin-link-active")}
                  aria-current={active ? "page" : undefined}
                  onClick={onNavigate}
                >
                  <Icon size={16} aria-hidden />
                  <span>{t.nav[e.label]}</span>
                </NavLink>
              );
            })}
          </div>
        ))}
      </nav>
      {shortcuts.length > 0 && (
        <div className="admin-shortcuts">
          {shortcuts.map((s) => {
            const Icon = SHORTCUT_ICONS[s.key];
            return (
              <Button
                key={s.key}
                asChild
                variant={s.key === "openPos" ? "default" : "outline"}
                className="admin-shortcut"
              >
                <Link to={s.path} onClick={onNavigate}>
                  <Icon size={16} aria-hidden />
                  <span>{t.nav[s.key]}</span>
                </Link>
              </Button>
            );
          })}
        </div>
      )}
    </div>
  );
}
