import { describe, expect, it } from "vitest";
import { maskSession, type Branch, type SessionRecord } from "@/lib/session";
import { isNavActive, visibleNav, visibleShortcuts } from "../nav";

const branch = (over: Partial<Branch> = {}): Branch => ({
  id: "b-1", name: "Markaz", dine_in_enabled: true, kitchen_enabled: true, delivery_enabled: false, ...over,
});

function session(permissions: string[], modules: string[], branches: Branch[] = [branch()]): SessionRecord {
  return maskSession({
    tenant: { id: "t", name: "Do'kon", timezone: "Asia/Tashkent", currency: "UZS" },
    user: { id: "u", display_name: "Ali" },
    roles: ["manager"], permissions, modules, branches, must_change_password: false,
  })!;
}

const ALL = [
  "reports.read", "orders.read", "orders.manage", "customers.read", "catalog.read", "inventory.read",
  "members.read", "catalog.write", "pos.sell", "kitchen.manage",
];

const shown = (s: SessionRecord) => visibleNav(s).map((g) => `${g.title}: ${g.entries.map((e) => e.label).join(" ")}`);

describe("visibleNav", () => {
  it.each([
    [ALL, ["customers"], [
      "groupSales: dashboard sales orders shifts customers",
      "groupCatalog: products inventory",
      "groupTeam: staff settings",
    ]],
    [["orders.read"], [], ["groupSales: sales shifts"]],
    [["customers.read"], [], []],
    [["customers.read"], ["customers"], ["groupSales: customers"]],
    [["catalog.read", "members.read"], ["customers"], ["groupCatalog: products", "groupTeam: staff"]],
    [["pos.sell"], ["restaurant", "customers"], []],
  ])("permissions %j with modules %j show %j", (perms, modules, expected) => {
    expect(shown(session(perms, modules))).toEqual(expected);
  });
});

describe("visibleShortcuts", () => {
  it.each([
    ["all flags on", ALL, ["restaurant"], branch(), "tables kitchen openPos"],
    ["restaurant module off masks both flags", ALL, [], branch(), "openPos"],
    ["dine-in off at the branch", ALL, ["restaurant"], branch({ dine_in_enabled: false }), "kitchen openPos"],
    ["no orders.read", ["kitchen.manage"], ["restaurant"], branch(), "kitchen"],
    ["cashier only", ["pos.sell"], ["restaurant"], branch(), "openPos"],
    ["no branch at all", ALL, ["restaurant"], undefined, "openPos"],
  ])("%s", (_name, perms, modules, b, expected) => {
    const s = session(perms, modules, b ? [b] : []);
    expect(visibleShortcuts(s, s.branches[0]).map((x) => x.key).join(" ")).toBe(expected);
  });
});

describe("isNavActive", () => {
  it.each([
    ["/admin", "/admin", true],
    ["/admin", "/admin/", true],
    ["/admin", "/admin/sales", false],
    ["/admin/sales", "/admin/sales", true],
    ["/admin/sales", "/admin/sales/o-17", true],
    ["/admin/sales", "/admin/salesman", false],
    ["/admin/shifts", "/admin/sales", false],
  ])("%s on %s is %s", (entry, here, active) => {
    expect(isNavActive(entry, here)).toBe(active);
  });
});
