/* The back office's menu: which entries, groups and shortcuts a session sees. */
import type { Branch, SessionRecord } from "@/lib/session";

export type NavIcon =
  | "chart" | "clipboard" | "bike" | "timer" | "contact" | "package" | "boxes" | "users" | "gear";
export type NavGroupKey = "groupSales" | "groupCatalog" | "groupTeam";
export type NavLabelKey =
  | "dashboard" | "sales" | "orders" | "shifts" | "customers" | "products" | "inventory" | "staff" | "settings";

export interface NavEntry {
  path: string;
  label: NavLabelKey;
  icon: NavIcon;
  permission: string;
  module?: string;
}

export interface NavGroup {
  title: NavGroupKey;
  entries: NavEntry[];
}

export const NAV_GROUPS: readonly NavGroup[] = [
  {
    title: "groupSales",
    entries: [
      { path: "/admin", label: "dashboard", icon: "chart", permission: "reports.read" },
      { path: "/admin/sales", label: "sales", icon: "clipboard", permission: "orders.read" },
      { path: "/admin/orders", label: "orders", icon: "bike", permission: "orders.manage" },
      { path: "/admin/shifts", label: "shifts", icon: "timer", permission: "orders.read" },
      { path: "/admin/customers", label: "customers", icon: "contact", permission: "customers.read", module: "customers" },
    ],
  },
  {
    title: "groupCatalog",
    entries: [
      { path: "/admin/products", label: "products", icon: "package", permission: "catalog.read" },
      { path: "/admin/inventory", label: "inventory", icon: "boxes", permission: "inventory.read" },
    ],
  },
  {
    title: "groupTeam",
    entries: [
      { path: "/admin/staff", label: "staff", icon: "users", permission: "members.read" },
      { path: "/admin/settings", label: "settings", icon: "gear", permission: "catalog.write" },
    ],
  },
];

type Access = Pick<SessionRecord, "permissions" | "modules">;

/** The groups with their shown entries; a group without any is left out. */
export function visibleNav(session: Access): NavGroup[] {
  return NAV_GROUPS.map((g) => ({
    title: g.title,
    entries: g.entries.filter(
      (e) => session.permissions.includes(e.permission) && (!e.module || session.modules.includes(e.module)),
    ),
  })).filter((g) => g.entries.length > 0);
}

export type ShortcutKey = "tables" | "kitchen" | "openPos";
export interface Shortcut {
  key: ShortcutKey;
  path: string;
}

/** The links to the other screens; the branch flags come already masked by the tenant's modules. */
export function visibleShortcuts(session: Pick<SessionRecord, "permissions">, branch: Branch | undefined): Shortcut[] {
  const has = (p: string) => session.permissions.includes(p);
  const out: Shortcut[] = [];
  if (has("orders.read") && branch?.dine_in_enabled === true) out.push({ key: "tables", path: "/floor" });
  if (has("kitchen.manage") && branch?.kitchen_enabled === true) out.push({ key: "kitchen", path: "/kitchen" });
  if (has("pos.sell")) out.push({ key: "openPos", path: "/pos" });
  return out;
}

/** "/admin" is current only on itself; every other entry also on the paths below it. */
export function isNavActive(entryPath: string, pathname: string): boolean {
  const here = pathname.length > 1 ? pathname.replace(/\/+$/, "") : pathname;
  if (entryPath === "/admin") return here === "/admin";
  return here === entryPath || here.startsWith(entryPath + "/");
}
