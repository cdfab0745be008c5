// Where a kept purchase's sends go, inside the till's shell with the core's forwarding played against the
// fake shop: only under the session of the cashier who confirmed it (the cashiers changing while the
// till completes her purchases, the page kept loaded), and a shop that answers reads but takes no sale
// is, for selling, away: the cashier is told, sells the next customers at the offline cashier with no
// wait, and the kept purchases are booked once each when the shop takes sales again.
import assert from "node:assert/strict";
import { fakeShell, waitUntil } from "./harness.mjs";
import { device, offlineCore, signInCashier } from "./till-fixtures.mjs";

const SALES = "/api/v1/store/pos/sales";
const LOST = "Server bilan aloqa yo'q";
const MALIKA = { user: "u-2", shop: device.device_id };
const AWAY = "Do'kon serveri hozir savdolarni qabul qilmayapti: to'langan xarid saqlandi";
const bookedItems = (server) => server.state.pos.sales.map((s) => s.body.items.map((i) => i.variant_id).join("+"));
const sendsOf = (server, variant) => server.requests("POST", SALES).filter((r) => r.body?.items?.some((i) => i.variant_id === variant));

/** The online till inside the shell, Malika signed in at the shop and at the core; `over`: more of the fake shell's settings. */
async function tillInTheShell(page, context, server, over = {}) {
  await signInCashier(context, server);
  await page.addInitScript(fakeShell, { proxy: true, answers: offlineCore(), cashier: MALIKA, ...over });
  await page.goto(server.url + "/pos");
  await page.getByRole("button", { name: "Akkaunt" }).waitFor();
}

/**
 * One customer's purchase of `tile` (its goods `variant`) at the online till, its send left unanswered; the
 * dialog closed and the cart emptied. Resolves with the wait from the confirm to the dialog's answer.
 */
async function paidUnanswered(page, server, tile, variant) {
  await page.getByRole("button", { name: tile }).click();
  await page.keyboard.press("F4");
  const pay = page.getByRole("dialog", { name: "To'lov" });
  const before = sendsOf(server, variant).length;
  const from = Date.now();
  await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
  // The last customer's notice may still stand in the dialog: the answer is the dialog no longer sending
  // once the shop has lost this customer's send.
  await waitUntil(() => sendsOf(server, variant).slice(before).some((r) => r.failedAt), "this customer's send lost");
  await waitUntil(() => pay.locator("button[type=submit]").isEnabled(), "the send to end");
  const waited = Date.now() - from;
  await pay.getByText(LOST, { exact: false }).first().waitFor();
  await page.keyboard.press("Escape");
  await pay.waitFor({ state: "detached" });
  await page.getByRole("button", { name: "Tozalash", exact: true }).click();
  return waited;
}

/** Signs `email` in at the shop, as the core would with the cashier's password: the browser's session is the core's. */
async function shopSignIn(context, server, email, password) {
  const pre = (await context.cookies()).find((c) => c.name === "pv_pcsrf").value;
  const r = await context.request.post(server.url + "/api/v1/auth/login", {
    headers: { "x-csrf-token": pre, "content-type": "application/json" },
    data: { email, password },
  });
  assert.equal(r.status(), 200);
}

/** Ends the session at the shop, as the core's sign-out does. */
async function shopSignOut(context, server) {
  const csrf = (await context.cookies()).find((c) => c.name === "pv_csrf")?.value ?? "";
  const r = await context.request.post(server.url + "/api/v1/auth/logout", { headers: { "x-csrf-token": csrf } });
  assert.equal(r.status(), 204);
}

// Malika has two purchases kept (a loaf, then Mahsulot 01). The till's pass is sending the loaf, held at the
// shop, when the core's session changes: signed out by command (the page told, or not), and Bobur signed
// in or nobody. Neither purchase is ever sent under Bobur's session nor with none; Malika back, each is
// booked once.
const cashierChange = [
  { next: "Bobur", told: true },
  { next: "Bobur", told: false },
  { next: null, told: true },
  { next: null, told: false },
].map(({ next, told }) => ({
  name: `inside the shell, the cashiers change while the till completes Malika's kept purchases (${next ? "Bobur signs in" : "nobody signs in"}, the page ${told ? "told" : "not told"} of the sign-out): nothing of hers leaves under another session or none, and each is booked once she is back`,
  async run({ page, context, server }) {
    server.state.users["bobur@nonvoy.uz"] = {
      password: "bobur-parol-1",
      me: { ...server.state.users["kassir@nonvoy.uz"].me, user: { id: "u-5", display_name: "Bobur" } },
    };
    await tillInTheShell(page, context, server);
    server.fault("POST", SALES, 0, null, -1);
    await paidUnanswered(page, server, /^Non\b/, "v-non");
    await paidUnanswered(page, server, /^Mahsulot 01\b/, "v-m01");
    // The till's next pass: the loaf's try is held at the shop, and every later send too (each is seen as it arrives).
    server.fault("POST", SALES, "held", null, -1);
    await waitUntil(() => server.state.held.length === 1, "the till's try of the loaf held at the shop");
    assert.equal(server.state.log.at(-1).body.items[0].variant_id, "v-non");
    const loafTries = sendsOf(server, "v-non").length;
    await shopSignOut(context, server);
    if (next) await shopSignIn(context, server, "bobur@nonvoy.uz", "bobur-parol-1");
    await page.evaluate(([cashier, told]) => {
      window.__fakeShell.cashier = cashier;
      if (told) window.__fakeShell.emit("desktop://session-ended", null);
    }, [next ? { user: "u-5", shop: MALIKA.shop } : null, told]);
    const before = (await page.evaluate(() => window.__fakeShell.calls.length));
    // The loaf's try goes on: the shop no longer knows Malika's session.
    server.state.held.shift()();
    await waitUntil(() => sendsOf(server, "v-non")[loafTries - 1]?.status !== undefined, "the loaf's held try answered");
    // The same pass would go on to Mahsulot 01 at once. Not told, the page still takes Malika for the one at
    // the till and asks the core, which answers it itself; told, it sends nothing of hers.
    const asked = async () => (await page.evaluate((from) => window.__fakeShell.calls.slice(from), before))
      .filter((c) => c.cmd === "api_fetch" && c.args.path === SALES);
    if (!told) await waitUntil(async () => (await asked()).length > 0, "the core asked to send a kept purchase");
    else await page.evaluate(() => new Promise((r) => setTimeout(r, 1_000)));
    for (const c of await asked()) assert.deepEqual(c.args.owner, MALIKA, "a kept purchase's request names its owner");
    const under = server.state.log.filter((r) => r.method === "POST" && r.path === SALES).map((r) => r.session);
    assert.deepEqual([...new Set(under)], ["kassir@nonvoy.uz"], "every send of her purchases under Malika's session");
    assert.deepEqual(bookedItems(server), [], "nothing booked meanwhile");

    // Malika back at the till: each purchase booked once, every send of them hers.
    server.state.faults.delete(`POST ${SALES}`);
    if (next) await shopSignOut(context, server);
    await shopSignIn(context, server, "kassir@nonvoy.uz", "kassir-parol-1");
    if (told) await page.reload();
    else await page.evaluate((cashier) => (window.__fakeShell.cashier = cashier), MALIKA);
    await waitUntil(() => bookedItems(server).length === 2, "both kept purchases booked once Malika is back");
    await waitUntil(async () => (await page.evaluate(() => window.__fakeShell.pageState()["zaviv.owed.purchases"])) === undefined, "nothing kept");
    assert.deepEqual(bookedItems(server).sort(), ["v-m01", "v-non"]);
    const sessions = server.state.log.filter((r) => r.method === "POST" && r.path === SALES).map((r) => r.session);
    assert.deepEqual([...new Set(sessions)], ["kassir@nonvoy.uz"], "never under Bobur's session, never with none");
  },
}));

// The core gives up on a request after this long (its deadline, shortened here).
const DEADLINE_MS = 3_000;

// The shop answers reads, but its sale requests hang. The first customer's purchase is kept after one
// deadline, and the cashier is told that the shop takes no sale and offered the offline cashier; the
// second customer's at the online till is kept after one deadline too. The next customers are sold at the
// offline cashier at once. Once the shop takes sales again, both kept purchases are booked once each and
// the online till is back.
const shopTakesNoSale = {
  name: "inside the shell, a shop that answers reads but takes no sale: told after the first kept purchase, the next customers sold at the offline cashier with no wait over one deadline, the kept purchases booked once each when it takes sales again",
  async run({ page, context, server }) {
    await tillInTheShell(page, context, server, { deadlineMs: DEADLINE_MS });
    server.fault("POST", SALES, "hung", null, -1);
    const waits = [await paidUnanswered(page, server, /^Non\b/, "v-non")];
    const away = page.getByRole("alert").filter({ hasText: AWAY });
    await away.waitFor();
    assert.equal(await page.getByText("Offline rejim").count(), 0, "offered, not forced: the online till stays");
    waits.push(await paidUnanswered(page, server, /^Mahsulot 01\b/, "v-m01"));
    await away.getByRole("button", { name: "Oflayn kassada sotish" }).click();
    await page.getByText("Offline rejim").waitFor();
    for (let customer = 0; customer < 2; customer++) {
      await page.getByRole("button", { name: /^Sut · 1 litr/ }).click();
      const from = Date.now();
      await page.keyboard.press("F4");
      // The offline cashier asks once whether the next customer is the one whose purchase is kept.
      const pay = page.getByRole("dialog", { name: "To'lov" });
      const asked = page.getByRole("alertdialog", { name: "Bu o'sha xaridmi?" });
      await pay.or(asked).waitFor();
      if (await asked.isVisible()) await asked.getByRole("button", { name: "Yangi xarid", exact: true }).click();
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      const receipt = page.getByRole("dialog", { name: "Offline savdo № 10" });
      await receipt.waitFor();
      waits.push(Date.now() - from);
      await page.keyboard.press("Escape");
      await receipt.waitFor({ state: "detached" });
    }
    const recorded = (await page.evaluate(() => window.__fakeShell.calls)).filter((c) => c.cmd === "journal_record_sale");
    assert.equal(recorded.length, 2, "the next customers recorded at the offline cashier");
    // Each send of the core waits one deadline at most, and a customer no more than that and the read after it.
    for (const [i, waited] of waits.entries()) assert.ok(waited < 2 * DEADLINE_MS, `customer ${i + 1} waited ${waited} ms`);
    assert.deepEqual(bookedItems(server), []);

    server.state.faults.delete(`POST ${SALES}`);
    await waitUntil(() => bookedItems(server).length === 2, "the kept purchases booked once the shop takes sales");
    // The online till again (its account menu, maybe behind the receipt of a purchase it completed).
    await page.locator('[aria-label="Akkaunt"]').waitFor({ state: "attached" });
    await page.getByText("Offline rejim").waitFor({ state: "detached" });
    await away.waitFor({ state: "detached" });
    await waitUntil(async () => (await page.evaluate(() => window.__fakeShell.pageState()["zaviv.owed.purchases"])) === undefined, "nothing kept");
    assert.deepEqual(bookedItems(server).sort(), ["v-m01", "v-non"], "each kept purchase booked once");
    // Every purchase went out under one key of its own, booked once whatever the tries.
    for (const variant of ["v-non", "v-m01"]) {
      assert.equal(new Set(sendsOf(server, variant).map((r) => r.headers["idempotency-key"])).size, 1, `${variant} under one key`);
    }
  },
};

export default [...cashierChange, shopTakesNoSale];
