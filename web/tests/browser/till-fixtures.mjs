// What the till's browser cases share: a paired device, the core's status, a
// cashier's session record and sign-in, and a wait for a condition of the page.
import assert from "node:assert/strict";
import { pairedStatus, waitUntil } from "./harness.mjs";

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

// The offline cashier's data, all of it the core's.
const offlineCatalog = [
  { variant_id: "v-non", product_id: "p-non", product_name: "Non", variant_name: "", sku: "NON", barcode: "4780000000011",
    unit: "pcs", price_amount: 400_000, allow_fractional: false, track_stock: true, quota_left: 3000 },
  { variant_id: "v-sut", product_id: "p-sut", product_name: "Sut", variant_name: "1 litr", sku: null, barcode: "4780000000028",
    unit: "l", price_amount: 1_200_000, allow_fractional: false, track_stock: false, quota_left: null },
];
export const recordedLoaf = {
  client_sale_id: "x", device_seq: 10, status: "pending", total_amount: 400_000, sold_at_ms: Date.UTC(2026, 11, 14, 6, 30),
  replayed: false,
  lines: [{ line_no: 1, variant_id: "v-non", product_name: "Non", variant_name: "", unit: "pcs", unit_price_amount: 400_000,
    qty: 1000, line_total_amount: 400_000 }],
  payments: [{ method: "cash", amount: 400_000, tendered_amount: null, change_amount: null }],
};

/**
 * The fake shell's answers of a paired core that holds an offline grant of the open shift: its catalog,
 * an empty journal, a recorded sale of one loaf (№ 10) and sync passes that reach the server; `over` replaces any.
 */
export function offlineCore(over = {}) {
  const grant = { grant_id: "g-1", state: "active", shift_id: "sh-1", offline_until_ms: Date.now() + 30 * 3_600_000 };
  return {
    desktop_status: { ok: status({ ...pairedStatus(), grant }) },
    printers_list: { ok: { printers: [], settings: { printer: null, width_mm: 80, cut: true, open_drawer: false, auto_print: false } } },
    sync_now: { ok: { online: true, sent: 0, synced: 0, conflicts: 0, grant_renewed: false, signed_out: false, update_required: false, error: null } },
    offline_catalog: { ok: offlineCatalog },
    journal_list: { ok: [] },
    journal_record_sale: { ok: recordedLoaf },
    ...over,
  };
}

/** The keys of the question before a cart holding a paid purchase's lines is paid, by answer. */
export const HELD_KEYS = { takeOut: "F8", keep: "F9" };

/**
 * That question, answered by its key (`takeOut` or `keep`): no answer waits under Enter, which leaves it
 * open. `lang` names its title's language.
 */
export async function answerHeldByKey(page, which, lang = "uz") {
  const question = page.getByRole("alertdialog", { name: lang === "ru" ? "Это та же покупка?" : "Bu o'sha xaridmi?" });
  await question.waitFor();
  await waitUntil(() => question.evaluate((d) => d.contains(document.activeElement)), "the focus in the question");
  assert.equal(await question.evaluate(() => document.activeElement?.tagName), "DIV", "no answer holds the focus");
  await page.keyboard.press("Enter");
  assert.equal(await question.count(), 1, "Enter picks no answer");
  const asked = await question.innerText();
  await page.keyboard.press(HELD_KEYS[which]);
  // Gone, or asking about the cart's next purchase.
  await waitUntil(async () => (await question.count()) === 0 || (await question.innerText().catch(() => asked)) !== asked, "the answer taken");
  return question;
}
