// What a confirmed purchase needs outlives a crash of the window: the page keeps it in the core's
// page state (the fake shell's map, which outlives a reload of the case's page as the core's file
// outlives the window), written before the step it protects, and a start carries it out. A damaged
// kept attempt never stops a sale.
import assert from "node:assert/strict";
import { fakeShell, postAsSession, scanBurst, waitUntil } from "./harness.mjs";
import { offlineCore, signInCashier } from "./till-fixtures.mjs";
import { openOffline } from "./till.cases.mjs";
import { findVariant } from "../fake-server/routes/catalog.mjs";

const SALES = "/api/v1/store/pos/sales";
const kept = (page) => page.evaluate(() => window.__fakeShell.pageState());
const calls = (page, cmd) => page.evaluate((c) => window.__fakeShell.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);

/** Answers the shell gives once the page has come back (the window's start after a kill -9). */
const afterRestart = (page, answers) =>
  page.addInitScript((a) => {
    if (sessionStorage.getItem("__restarted")) Object.assign(window.__fakeShell.answers, a);
  }, answers);
async function restart(page) {
  await page.evaluate(() => sessionStorage.setItem("__restarted", "1"));
  await page.reload();
}

/** Before the till's first load: what an earlier run left in the page state, or in the web view's own storage. */
const leftBefore = (page, where, value) =>
  page.addInitScript(
    ([where, value]) => {
      if (sessionStorage.getItem("__seeded")) return;
      sessionStorage.setItem("__seeded", "1");
      // Made here: 2.5 MB handed to the browser as a script's argument would take longer than the load.
      if (value === "big")
        value = JSON.stringify([["sale", { key: "k-1", reused: false, movesWhenSent: -1,
          sent: Array.from({ length: 5000 }, (_, i) => ({ text: JSON.stringify({ n: i, pad: "x".repeat(480) }) })) }]]);
      if (where === "core") sessionStorage.setItem("__fakeShell.pageState", JSON.stringify({ "zaviv.attempts": value }));
      else localStorage.setItem("zaviv.attempts", value);
    },
    [where, value],
  );

const damaged = [
  ["an attempt of another version's shape, left in the web view's storage", "webview", '[["sale",{}]]'],
  ["'sent' kept as text, left in the web view's storage", "webview", '[["sale",{"key":"k-1","reused":false,"movesWhenSent":-1,"sent":"[]"}]]'],
  ["2.5 MB of bodies, left in the web view's storage", "webview", "big"],
  ["'sent' kept as text in the core's page state", "core", '[["sale",{"key":"k-1","reused":false,"movesWhenSent":-1,"sent":"[]"}]]'],
].map(([what, where, value]) => ({
  name: `the shell, a damaged kept attempt (${what}) is dropped: the next sale is booked under a new key, and nothing of it is kept after`,
  async run({ page, context, server }) {
    await signInCashier(context, server);
    await leftBefore(page, where, value);
    await page.addInitScript(fakeShell, { proxy: true, answers: offlineCore() });
    await page.goto(server.url + "/pos");
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await page.keyboard.press("F4");
    await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    await page.getByRole("dialog", { name: "Savdo yakunlandi" }).waitFor();
    assert.equal(server.state.pos.sales.length, 1);
    assert.notEqual(server.requests("POST", SALES)[0].headers["idempotency-key"], "k-1");
    await waitUntil(async () => !("zaviv.attempts" in (await kept(page))), "the answered attempt forgotten in the page state");
    assert.equal(await page.evaluate(() => localStorage.getItem("zaviv.attempts")), null, "nothing left in the web view's storage");
  },
}));

const recorded = (id) => ({
  client_sale_id: id, device_seq: 7, status: "pending", total_amount: 400_000, sold_at_ms: Date.UTC(2026, 11, 14, 6, 30), replayed: true,
  lines: [{ line_no: 1, variant_id: "v-non", product_name: "Non", variant_name: "", unit: "pcs", unit_price_amount: 400_000, qty: 1000, line_total_amount: 400_000 }],
  payments: [{ method: "cash", amount: 400_000, tendered_amount: null, change_amount: null }],
});

const owedReceipt = {
  name: "the shell, the window dies while the journal records an offline sale: after the start its receipt is shown until the cashier goes on, and the journal is asked for that sale alone",
  async run({ page, server }) {
    await openOffline(page, server, { journal_record_sale: { ok: recorded("held"), hold: true } });
    await page.getByRole("button", { name: /^Non/ }).click();
    await page.keyboard.press("F4");
    await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    await waitUntil(async () => (await calls(page, "journal_record_sale")).length === 1, "the sale sent to the journal");
    const [{ input }] = await calls(page, "journal_record_sale");
    assert.deepEqual(JSON.parse((await kept(page))["zaviv.owed.receipts"]).map((o) => o.input), [input], "owed before the journal was asked");
    // The journal held it when the window died: it answers the same sale from its record.
    await afterRestart(page, { journal_record_sale: { ok: recorded(input.client_sale_id) } });
    await restart(page);
    const receipt = page.getByRole("dialog", { name: "Offline savdo № 7" });
    await receipt.waitFor();
    assert.deepEqual((await calls(page, "journal_record_sale")).map((c) => c.input), [input], "the same sale, once");
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    await waitUntil(async () => !("zaviv.owed.receipts" in (await kept(page))), "the receipt no longer owed once shown");
    await restart(page);
    await page.getByText("Offline rejim").waitFor();
    await waitUntil(async () => (await calls(page, "page_state_read")).some((c) => c.key === "zaviv.owed.receipts"), "the owed receipts looked for");
    assert.equal(await page.getByRole("dialog", { name: "Offline savdo № 7" }).count(), 0);
    assert.equal((await calls(page, "journal_record_sale")).length, 0);
  },
};

const fiscalCore = (over) =>
  offlineCore({
    fiscal_receipt: { ok: null },
    fiscal_settings_get: { ok: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: null } },
    fiscal_status: { ok: { settings: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: null },
      service_online: true, drives: [], info: null, memory: null, ofd_level: "none", failed: 0, pending_server: 0, error: null } },
    ...over,
  });
const registeredSale = (orderId) => ({
  doc_key: `sale:${orderId}`, operation: "sale", order_id: orderId, client_sale_id: null, return_id: null, total_amount: 500_000,
  status: "registered", error: null, attempts: 1, terminal_id: "UZ191211000001", receipt_seq: "15",
  fiscal_time: "20260305143000", fiscal_sign: "123456789012", qr_url: `https://ofd.soliq.uz/check?o=${orderId}`,
  server_synced: false, server_error: null, created_at_ms: 1,
});

const owedRegistration = {
  name: "the shell, the window dies after a sale's receipt shows and before its registration: after the start it is registered once, then no more",
  async run({ page, context, server }) {
    await signInCashier(context, server, ["fiscal"]);
    // The registration never gets past its first step before the window dies.
    await page.addInitScript(fakeShell, { proxy: true, answers: fiscalCore({ fiscal_receipt: { ok: null, hold: true } }) });
    await afterRestart(page, { fiscal_receipt: { ok: null }, fiscal_register: { ok: registeredSale("o-1") } });
    await page.goto(server.url + "/pos");
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await page.keyboard.press("F4");
    await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    await page.getByRole("dialog", { name: "Savdo yakunlandi" }).waitFor();
    assert.deepEqual(JSON.parse((await kept(page))["zaviv.owed.registrations"]).map((r) => [r.order_id, r.owner?.user, r.lines]), [["o-1", "u-2", "Non ×1"]],
      "owed before the receipt showed, to its cashier, with what it sold");
    assert.equal((await calls(page, "fiscal_register")).length, 0);
    await restart(page);
    await waitUntil(async () => (await calls(page, "fiscal_register")).length === 1, "the owed registration carried out");
    assert.equal((await calls(page, "fiscal_register"))[0].input.order_id, "o-1");
    await waitUntil(async () => !("zaviv.owed.registrations" in (await kept(page))), "the registration no longer owed");
    // The window died while the receipt showed: it is owed to the screen until the cashier goes on from it.
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.getByText("qayta ishga tushishidan oldin to'langan", { exact: false }).waitFor();
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await waitUntil(async () => !("zaviv.owed.receipts" in (await kept(page))), "the receipt no longer owed once seen");
    await restart(page);
    await page.getByRole("button", { name: /^Non\b/ }).waitFor();
    await waitUntil(async () => (await calls(page, "page_state_read")).some((c) => c.key === "zaviv.owed.registrations"), "the owed registrations looked for");
    assert.equal((await calls(page, "fiscal_register")).length, 0, "registered once");
    assert.equal(server.state.pos.sales.length, 1);
  },
};

// Owed work is asked for again whenever the shop is found; asked for while a run of it is going
// (the fiscal module slow to answer), it is carried out once that run ends, not at the next flip.
const askedDuringRun = {
  name: "the shell, owed work asked for while a run of it is going is carried out after that run: a registration that failed in the start's run, with the shop lost and found meanwhile, is registered with no other start or flip",
  async run({ page, context, server }) {
    await signInCashier(context, server, ["fiscal"]);
    // A sale booked in an earlier run whose registration the window died before.
    const booked = await postAsSession(context, server, SALES, {
      shift_id: "s-1", fulfillment_type: "immediate_handover", items: [{ variant_id: "v-non", qty: 1000, modifier_ids: [] }],
      payments: [{ method: "cash", amount: 500_000 }],
    });
    assert.equal(booked.status, 201, JSON.stringify(booked.body));
    const order = booked.body.receipt.order_id;
    await page.addInitScript((order) => {
      if (sessionStorage.getItem("__seeded")) return;
      sessionStorage.setItem("__seeded", "1");
      sessionStorage.setItem("__fakeShell.pageState", JSON.stringify({ "zaviv.owed.registrations": JSON.stringify([{ order_id: order }]) }));
    }, order);
    // The start's run waits on the fiscal module's first answer; its register then fails once.
    await page.addInitScript(fakeShell, { proxy: true, answers: fiscalCore({ fiscal_receipt: { ok: null, hold: true }, fiscal_register: { ok: registeredSale(order) } }) });
    await page.addInitScript(() => {
      let failed = false;
      window.__fakeShell.route = (cmd) => {
        if (cmd !== "fiscal_register" || failed) return undefined;
        failed = true;
        return { err: { code: "fiscal_error", message: "Fiskal modul javob bermadi" } };
      };
    });
    await page.goto(server.url + "/pos");
    await waitUntil(async () => (await calls(page, "fiscal_receipt")).length >= 1, "the start's run at the owed registration");
    // The shop lost and found while that run waits: each asks for the owed work.
    const sync = (online) =>
      page.evaluate((online) => window.__fakeShell.emit("desktop://sync", { online, sent: 0, synced: 0, conflicts: 0, grant_renewed: false,
        signed_out: false, update_required: false, error: online ? null : "Server bilan aloqa yo'q" }), online);
    await sync(false);
    await page.getByText("Offline rejim").waitFor();
    await sync(true);
    await page.getByRole("button", { name: /^Non\b/ }).waitFor();
    await page.evaluate(() => window.__fakeShell.release("fiscal_receipt"));
    await waitUntil(async () => (await calls(page, "fiscal_register")).length === 2, "registered again after the run");
    await waitUntil(async () => !("zaviv.owed.registrations" in (await kept(page))), "the registration no longer owed");
    assert.deepEqual((await calls(page, "fiscal_register")).map((c) => c.input.order_id), [order, order]);
    assert.equal(server.state.pos.sales.length, 1);
  },
};

/** The till in the shell, with one loaf paid for and kept: the shop fails every sale (and keeps failing them). */
async function loafKept(page, context, server, core) {
  await signInCashier(context, server);
  await page.addInitScript(fakeShell, { proxy: true, answers: offlineCore() });
  if (core) await page.addInitScript(...core);
  await page.goto(server.url + "/pos");
  server.fault("POST", SALES, 500, null, -1);
  await page.getByRole("button", { name: /^Non\b/ }).click();
  await page.keyboard.press("F4");
  const pay = page.getByRole("dialog", { name: "To'lov" });
  await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
  await pay.getByRole("alert").first().waitFor();
  await page.keyboard.press("Escape");
  await pay.waitFor({ state: "detached" });
  await waitUntil(async () => "zaviv.owed.purchases" in (await kept(page)), "the loaf kept");
}

const keptNotice = "to'langan savdoga server hali javob bermadi";

// An earlier run kept 65 purchases (its writer had no bound; the reader cut at 64 and the next write dropped
// the rest): each is told and booked once after the start, and the next purchase, past the bound, is refused
// before it is sent, and said why.
const pastTheBound = {
  name: "the shell, 65 purchases kept before the start: each told and booked once, and a purchase past the bound refused unsent, said why",
  async run({ page, context, server }) {
    await loafKept(page, context, server);
    findVariant(server.state.catalog, "v-non").v.available_qty = 100 * 1000;
    await page.evaluate(() => {
      const state = JSON.parse(sessionStorage.getItem("__fakeShell.pageState"));
      const [[, loaf]] = JSON.parse(state["zaviv.owed.purchases"]);
      state["zaviv.owed.purchases"] = JSON.stringify(Array.from({ length: 65 }, (_, i) => [`sale:kept-${i}`, { ...loaf, key: `kept-${i}` }]));
      sessionStorage.setItem("__fakeShell.pageState", JSON.stringify(state));
    });
    await page.reload();
    const told = page.getByRole("status").filter({ hasText: keptNotice });
    await waitUntil(async () => (await told.count()) === 65, "each kept purchase told");
    // Scanned: the 65 notices leave the tiles no room.
    await page.evaluate(() => document.activeElement?.blur());
    await scanBurst(page, "2900000000001");
    await waitUntil(async () => (await page.getByText("Mahsulot 01", { exact: false }).count()) > 0, "the scanned item in the cart");
    await page.keyboard.press("F4");
    const pay = page.getByRole("dialog", { name: "To'lov" });
    await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    await pay.getByText("Kassa serverdan javob kelmagan xaridlarni ko'pi bilan 64 ta saqlaydi: bu savdo yuborilmadi.", { exact: false }).waitFor();
    assert.ok(server.requests("POST", SALES).every((r) => r.body.items.every((i) => i.variant_id === "v-non")), "never sent");
    assert.equal(JSON.parse((await kept(page))["zaviv.owed.purchases"]).length, 65, "nothing kept dropped");
    await page.keyboard.press("Escape");
    // The shop takes sales again: every kept purchase is booked, once.
    server.state.faults.delete(`POST ${SALES}`);
    await waitUntil(async () => !("zaviv.owed.purchases" in (await kept(page))), "every kept purchase completed");
    assert.equal(server.state.pos.sales.length, 65, "each booked once");
  },
};

/** After the next start, the first read of each of `keys` fails: the core's file was busy once. */
function firstReadsFail(keys) {
  if (!sessionStorage.getItem("__restarted")) return;
  const before = window.__fakeShell.route;
  window.__fakeShell.route = (cmd, args) => {
    if (cmd === "page_state_read" && keys.includes(args.key) && !sessionStorage.getItem(`__failed:${args.key}`)) {
      sessionStorage.setItem(`__failed:${args.key}`, "1");
      return { err: { code: "storage_error", message: "page state busy" } };
    }
    return before?.(cmd, args);
  };
}

// A read of the page state that fails once at the start is tried again: the kept purchase under it is
// completed and told, its receipt is owed and shown, and the saves after it keep.
const readFailsOnce = {
  name: "the shell, the first reads of the kept purchases and the owed receipts fail after the start: read again, the purchase completed once, its receipt shown, nothing left kept",
  async run({ page, context, server }) {
    await loafKept(page, context, server, [firstReadsFail, ["zaviv.owed.purchases", "zaviv.owed.receipts"]]);
    server.state.faults.delete(`POST ${SALES}`);
    await page.evaluate(() => sessionStorage.setItem("__restarted", "1"));
    await page.reload();
    await page.getByRole("dialog", { name: "Savdo yakunlandi" }).getByText("A-1001", { exact: false }).first().waitFor();
    assert.equal(server.state.pos.sales.length, 1, "booked once");
    assert.deepEqual(await page.evaluate(() => [sessionStorage.getItem("__failed:zaviv.owed.purchases"), sessionStorage.getItem("__failed:zaviv.owed.receipts")]),
      ["1", "1"], "both reads failed once");
    await page.getByRole("button", { name: "Yangi savdo" }).click();
    await waitUntil(async () => {
      const now = await kept(page);
      return !("zaviv.owed.purchases" in now) && !("zaviv.owed.receipts" in now);
    }, "nothing left kept: the saves after the failed reads kept");
    assert.equal(server.state.pos.sales.length, 1);
  },
};

export default [...damaged, owedReceipt, owedRegistration, askedDuringRun, pastTheBound, readFailsOnce];
