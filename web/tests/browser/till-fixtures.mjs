// What the till's browser cases share: a paired device, the core's status, a
// cashier's session record and sign-in, and a wait for a condition of the page.
import assert from "node:assert/strict";
import { waitUntil } from "./harness.mjs";

export const device = {
  base_url: "https://dokon.pelvarok.uz", device_id: "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d", tenant_id: "t-1",
  tenant_slug: "nonvoy", tenant_name: "Nonvoy do'koni", branch_id: "b-1", register_id: "r-1",
  register_name: "Kassa 1", paired_at_ms: 1700000000000,
};

export function status(over = {}) {
  return {
    app_version: "0.2.2", schema_version: 6, paired: false, grant: null, grant_error: null,
    journal: { pending: 0, sending: 0, synced: 0, conflict: 0, oldest_unsynced_ms: null },
    device: null, signed_in: false, sync: null, online: null, last_base_url: null, update: null, ...over,
  };
}

export const me = {
  tenant: { id: "t-1", name: "Nonvoy do'koni", timezone: "Asia/Tashkent", currency: "UZS" },
  user: { id: "u-2", display_name: "Malika" }, roles: ["cashier"], permissions: ["pos.sell"], modules: [],
  branches: [{ id: "b-1", name: "Markaz", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false }],
  must_change_password: false,
};

export async function waitFor(cond, what) {
  return waitUntil(cond, what);
}

/** Signs the cashier in on the fake server (cookies of the browser context) with the given modules. */
export async function signInCashier(context, server, modules = []) {
  const u = server.state.users["kassir@nonvoy.uz"];
  u.me = { ...u.me, modules };
  await context.request.get(server.url + "/");
  const pre = (await context.cookies()).find((c) => c.name === "pv_pcsrf").value;
  const r = await context.request.post(server.url + "/api/v1/auth/login", {
    headers: { "x-csrf-token": pre, "content-type": "application/json" },
    data: { email: "kassir@nonvoy.uz", password: "kassir-parol-1" },
  });
  assert.equal(r.status(), 200);
}
