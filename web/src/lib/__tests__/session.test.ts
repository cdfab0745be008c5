import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { adminIndexRedirect, fetchSession, homePathFor, maskSession, pickBranchId, type SessionRecord } from "../session";
import { resetPairedCache } from "../desktop/bridge";
import { installFakeShell } from "../desktop/__tests__/fake-shell";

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

  // The first entry of the user's menu, as the back office's frame finds it.
  it.each([
    [["catalog.read", "inventory.read"], "/admin/products", "/admin/products"],
    [["members.read"], "/admin/staff", "/admin/staff"],
    [[], null, "/courier"],
    [["delivery.perform", "catalog.read"], "/admin/products", "/courier"],
    [["pos.sell", "catalog.read"], "/admin/products", "/pos"],
  ])("%j with the menu's first screen %s redirects to %s", (perms, first, want) =>
    expect(adminIndexRedirect(session(perms), first)).toBe(want));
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

describe("the session query", () => {
  const me = session(["pos.sell"], { modules: [] });
  const reply = (status: number, body: unknown) => ({ status, content_type: "application/json", body: JSON.stringify(body) });
  const paired = { device: { device_id: "d" }, journal: { pending: 0, sending: 0 } };

  afterEach(() => vi.unstubAllGlobals());
  beforeEach(() => resetPairedCache());

  it.each([
    ["a signed-in user, branch flags masked", { api_fetch: () => reply(200, me) }, "masked"],
    ["401 means signed out", { api_fetch: () => reply(401, { error: { code: "unauthorized", message: "x" } }) }, null],
    ["no connection falls back to the core's cached profile", { api_fetch: () => Promise.reject({ code: "network_error", message: "x" }), cached_me: () => me }, "masked"],
    ["no connection and no cached profile", { api_fetch: () => Promise.reject({ code: "network_error", message: "x" }), cached_me: () => null }, null],
    ["no connection and a failing cache", { api_fetch: () => Promise.reject({ code: "network_error", message: "x" }), cached_me: () => Promise.reject("boom") }, null],
  ])("in a paired till: %s", async (_n, answers, want) => {
    installFakeShell({ desktop_status: () => paired, ...answers });
    const got = await fetchSession();
    if (want === "masked") {
      expect(got?.user.display_name).toBe("Ali");
      expect(got?.branches[1].dine_in_enabled).toBe(false);
    } else expect(got).toBe(want);
  });

  it("in an unpaired till nobody is signed in and the page's own origin is never asked", async () => {
    const platformFetch = vi.fn(() => Promise.resolve(new Response("<!doctype html>", { status: 200 })));
    vi.stubGlobal("fetch", platformFetch);
    const apiFetch = vi.fn(() => reply(200, me));
    installFakeShell({ desktop_status: () => ({ ...paired, device: null }), api_fetch: apiFetch });
    expect(await fetchSession()).toBeNull();
    expect(platformFetch).not.toHaveBeenCalled();
    expect(apiFetch).not.toHaveBeenCalled();
  });

  it.each([
    ["a server fault is the query's error", () => new Response("x", { status: 503 }), 503],
    ["no connection in a browser is the query's error", () => Promise.reject(new TypeError("offline")), 0],
  ])("%s", async (_n, answer, status) => {
    vi.stubGlobal("fetch", vi.fn(answer));
    await expect(fetchSession()).rejects.toMatchObject({ status });
  });
});
