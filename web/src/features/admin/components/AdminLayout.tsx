import { NavLink, Outlet } from "react-router";
import { LazyAccountMenu } from "@/components/LazyAccountMenu";
import { useT } from "@/lib/i18n";
import { usePermission, useSession } from "@/lib/session";

export default function AdminLayout() {
  const t = useT();
  const can = usePermission();
  const session = useSession();
  const links: [string, string, boolean][] = [
    ["/admin", t.nav.dashboard, can("reports.read")],
    ["/admin/orders", t.nav.orders, can("orders.manage")],
    ["/admin/sales", t.nav.sales, can("orders.read")],
    ["/admin/customers", t.nav.customers, can("customers.read") && session.modules.includes("customers")],
    ["/admin/products", t.nav.products, can("catalog.read")],
    ["/admin/inventory", t.nav.inventory, can("inventory.read")],
    ["/admin/shifts", t.nav.shifts, can("orders.read")],
    ["/admin/staff", t.nav.staff, can("members.read")],
    ["/admin/settings", t.nav.settings, can("catalog.write")],
  ];
  return (
    <div className="admin">
      <nav className="admin-nav" aria-label={t.common.menu}>
        <div className="admin-brand">{session.tenant.name}</div>
        {links
          .filter(([, , shown]) => shown)
          .map(([to, label]) => (
            <NavLink key={to} to={to} end={to === "/admin"} className="admin-link">
              {label}
            </NavLink>
          ))}
      </nav>
      <div className="admin-main">
        <header className="screen-header">
          <span />
          <LazyAccountMenu />
        </header>
        <div className="screen-body">
          <Outlet />
        </div>
      </div>
    </div>
  );
}
