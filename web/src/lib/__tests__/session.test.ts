import { describe, expect, it } from "vitest";
import { adminIndexRedirect, homePathFor, maskSession, pickBranchId, type SessionRecord } from "../session";

function session(permissions: string[], over: Partial<SessionRecord> = {}): SessionRecord {
  return {
    tenant: { id: "t-1", name: "Nonvoy", timezone: "Asia/Tashkent", currency: "UZS" },
    user: { id: "u-1", display_name: "Ali" },
    roles: [],
    permissions,
    modules: ["restaurant", "delivery"],
    branches: [
      { id: "b-1", name: "Markaz", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false },
      { id: "b-2", name: "Chilonzor", dine_in_enabled: true, kitchen_enabled: true, delivery_enabled: true },
    ],
    must_change_password: false,
    ...over,
  };
}

describe("homePathFor", () => {
  it.each([
    [["reports.read", "pos.sell"], "/admin"],
    [["pos.sell"], "/pos"],
    [["kitchen.manage"], "/kitchen"],
    [["kitchen.manage", "orders.read"], "/admin"],
    [["delivery.perform"], "/courier"],
    [["delivery.perform", "orders.read", "orders.manage"], "/admin/orders"],
    [["orders.manage"], "/admin/orders"],
    [["orders.create"], "/floor"],
    [["catalog.read"], "/admin"],
    [[], "/admin"],
  ])("%j goes to %s", (perms, want) => expect(homePathFor(session(perms))).toBe(want));

  it("orders.create without a dine-in branch is not sent to the floor", () => {
    const s = session(["orders.create"], { branches: [{ id: "b", name: "B", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false }] });
    expect(homePathFor(s)).toBe("/admin");
  });
});

describe("admin index", () => {
  it.each([
    [["reports.read"], null],
    [["kitchen.manage", "orders.read"], "/admin/sales"],
    [["orders.read", "orders.manage"], "/admin/orders"],
    [["catalog.read"], "/courier"],
    [["pos.sell"], "/pos"],
    [["orders.create"], "/floor"],
  ])("%j redirects to %s", (perms, want) => expect(adminIndexRedirect(session(perms))).toBe(want));
});

describe("session record", () => {
  it.each([
    [["restaurant", "delivery"], [true, true, true]],
    [["delivery"], [false, false, true]],
    [["restaurant"], [true, true, false]],
    [[], [false, false, false]],
  ])("modules %j mask the branch switches", (modules, [dine, kitchen, delivery]) => {
    const m = maskSession(session([], { modules }))!;
    expect(m.branches[1]).toMatchObject({ dine_in_enabled: dine, kitchen_enabled: kitchen, delivery_enabled: delivery });
    expect(m.branches[0]).toMatchObject({ dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false });
  });

  it("keeps null as signed out", () => expect(maskSession(null)).toBeNull());

  it.each([
    ["the stored branch", "b-2", "b-2"],
    ["a branch no longer allowed", "b-9", "b-1"],
    ["nothing stored", null, "b-1"],
  ])("picks %s", (_n, stored, want) => expect(pickBranchId(session([]), stored)).toBe(want));

  it("gives the empty id without branches", () => {
    expect(pickBranchId(session([], { branches: [] }), "b-1")).toBe("");
  });
});
