// Browser cases of a till whose own network goes (the browser context set
// offline): a request goes out when the cashier presses and fails at once,
// nothing is held back and sent when the network returns, and inside the shell
// the idle till turns to the offline cashier, whose reads come from the core.
import assert from "node:assert/strict";
import { chunksWithImports, fakeShell, waitUntil } from "./harness.mjs";
import { offlineCore, signInCashier } from "./till-fixtures.mjs";

const ONLINE_BANNER = "Internet aloqasi yo'q — savdo yuborilmaydi. Aloqa tiklanganda davom eting.";
const SHIFT = "s-1";
const SALES = "/api/v1/store/pos/sales";
const CASH = `/api/v1/store/pos/shifts/${SHIFT}/cash-movements`;

/**
 * The network is back and the page knows it: the online banner is gone and a request the page
 * makes after that has reached the server, so whatever the page sent on its return has too.
 */
async function backOnline(page, context, server) {
  await context.setOffline(false);
  await page.getByText(ONLINE_BANNER).waitFor({ state: "detached" });
  const before = server.requests("GET", "/api/v1/me").length;
  // The page may learn of the return before the browser's network service does, so a probe
  // that fails there is made again until one reaches the server.
  await waitUntil(
    () => page.evaluate(() => fetch("/api/v1/me").then(() => true, () => false)),
    "a request made after the return",
  );
  assert.ok(server.requests("GET", "/api/v1/me").length > before);
}

// One write of the online till in an ordinary browser whose network goes while the dialog is open.
const writes = [
  {
    what: "a payment",
    path: SALES,
    async open(page) {
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await page.keyboard.press("F4");
      return { dialog: page.getByRole("dialog", { name: "To'lov" }), press: "To'lovni tasdiqlash" };
    },
    booked: (server) => server.state.pos.sales.length,
    async done(page) {
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
    },
    // A confirmed sale is a purchase whose goods may be handed over: the till sends it itself once the network is back.
    completes: true,
  },
  {
    what: "a cash movement",
    path: CASH,
    async open(page) {
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Kassaga pul kiritish / chiqarish" }).click();
      const dialog = page.getByRole("dialog", { name: "Zaviv harakati" });
      await dialog.getByLabel("Summa").fill("50 000");
      await dialog.getByLabel("Sabab").fill("inkassatsiya");
      return { dialog, press: "Saqlash" };
    },
    booked: (server) => server.state.pos.shifts.find((s) => s.id === SHIFT).cash.cash_out_amount,
    async done(page) {
      await page.getByRole("dialog", { name: "Zaviv harakati" }).waitFor({ state: "detached" });
    },
  },
];

const browserCases = writes.map((w) => ({
  name: `${w.what} pressed without a network fails at once, ${w.completes ? "is completed by the till once when the network returns" : "is not sent when the network returns, and books once when pressed again"}`,
  async run({ page, context, server }) {
    await signInCashier(context, server);
    await page.goto(server.url + "/pos");
    await page.getByRole("button", { name: /^Non\b/ }).waitFor();
    const { dialog, press } = await w.open(page);
    const before = w.booked(server);
    await context.setOffline(true);
    await page.getByText(ONLINE_BANNER).waitFor();
    await dialog.getByRole("button", { name: press }).click();
    // The known path of a lost connection: the error in the dialog, which can be pressed again.
    await dialog.getByText("Server bilan aloqa yo'q", { exact: false }).waitFor();
    assert.equal(await dialog.getByRole("button", { name: press }).isEnabled(), true);
    await backOnline(page, context, server);
    if (w.completes) {
      await w.done(page);
      assert.equal(server.requests("POST", w.path).length, 1, "sent once, by the till");
      assert.notEqual(w.booked(server), before);
      return;
    }
    assert.equal(server.requests("POST", w.path).length, 0, "nothing was sent on the network's return");
    assert.equal(w.booked(server), before);
    await dialog.getByRole("button", { name: press }).click();
    await w.done(page);
    assert.equal(server.requests("POST", w.path).length, 1, "sent once, when pressed again");
    assert.notEqual(w.booked(server), before);
  },
}));

const journal = [{ client_sale_id: "c-9", device_seq: 9, status: "synced", total_amount: 400_000,
  sold_at_ms: Date.UTC(2026, 11, 14, 5, 0), attempts: 1, last_error: null, conflict_code: null, conflict_message: null,
  server_order_number: "1041" }];

const shellCases = [
  {
    name: "inside the shell an idle till whose network goes turns to the offline cashier, which reads and sells from the core while offline",
    async run({ page, context, server }) {
      await signInCashier(context, server);
      await page.addInitScript(fakeShell, {
        // The core passes the page's requests to the fake server: without a network they fail as the core's do.
        proxy: true,
        answers: offlineCore({ journal_list: { ok: journal } }),
      });
      await page.goto(server.url + "/pos");
      await page.getByRole("button", { name: "Smena № 12" }).waitFor();
      const reads = (cmd) => page.evaluate((c) => window.__fakeShell.calls.filter((x) => x.cmd === c).length, cmd);
      // The page of a browser comes from the network, that of the till from the program: the code of
      // the journal dialog, the offline receipt and the toasts is fetched while the network is there.
      const code = chunksWithImports(["OfflineReceiptDialog", "dist"]);
      await page.evaluate((files) => Promise.all(files.map((f) => import(f))).then(() => true), code);
      await page.getByRole("button", { name: "Jurnal" }).click();
      const j = page.getByRole("dialog", { name: "Zaviv jurnali" });
      await j.getByText("#9").waitFor();
      await page.keyboard.press("Escape");
      await j.waitFor({ state: "detached" });
      const catalogReads = await reads("offline_catalog");
      const journalReads = await reads("journal_list");
      await context.setOffline(true);
      await page.getByText("Offline rejim").waitFor();
      await page.getByText("Offline ruxsat: 1 kun qoldi").waitFor();
      await page.getByRole("button", { name: /^Sut · 1 litr/ }).waitFor();
      assert.ok((await reads("offline_catalog")) > catalogReads, "the catalog was read after the network went");
      await page.getByRole("button", { name: "Jurnal" }).click();
      await j.getByText("#9").waitFor();
      await j.getByText("Serverda · №1041").waitFor();
      assert.ok((await reads("journal_list")) > journalReads, "the journal was read after the network went");
      await page.keyboard.press("Escape");
      await j.waitFor({ state: "detached" });
      await page.getByRole("button", { name: /^Non/ }).click();
      await page.keyboard.press("F4");
      await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      const receipt = page.getByRole("dialog", { name: "Offline savdo № 10" });
      await receipt.waitFor();
      // The cashier hands the receipt over and goes on, so the till is idle again when the network
      // returns: a receipt still open then stays open on the online till until it is closed.
      await receipt.getByRole("button", { name: "Yangi savdo" }).click();
      await receipt.waitFor({ state: "detached" });
      // The network returns. The page's own read on the window's "online" event may go out before the
      // browser's network service has taken the change (the emulation is lifted target by target); in
      // the till the core's sync pass asks until the server answers, and its outcome brings the online
      // cashier back. That pass is played here once the network answers.
      await context.setOffline(false);
      await waitUntil(() => page.evaluate(() => fetch("/api/v1/me").then(() => true, () => false)), "the network back");
      await page.evaluate(() =>
        window.__fakeShell.emit("desktop://sync", { online: true, sent: 0, synced: 0, conflicts: 0, grant_renewed: false,
          signed_out: false, update_required: false, error: null }),
      );
      await page.getByRole("button", { name: "Smena № 12" }).waitFor();
      assert.equal(server.requests("POST", SALES).length, 0, "the offline sale is the core's to send");
      assert.equal(server.state.pos.sales.length, 0);
    },
  },
];

/**
 * What the till showed while a case ran, looked at on every change of the page: whether the offline
 * cashier ever showed, whether the bidding to check with the customer ever stood beside the till's own
 * completing of the purchase, and whether the account menu went once it was there. The page's own sends
 * of the sale are timed where the core would take them.
 */
function watchTill() {
  const seen = { offline: 0, both: 0, menuGone: 0, menu: false, sends: [] };
  window.__seen = seen;
  const look = () => {
    const text = document.body?.textContent ?? "";
    if (text.includes("Offline rejim")) seen.offline++;
    if (text.includes("xaridor bilan tekshiring") && text.includes("o'zi yakunlamoqda")) seen.both++;
    if (document.querySelector('[aria-label="Akkaunt"]')) seen.menu = true;
    else if (seen.menu) seen.menuGone++;
  };
  new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true });
  const before = window.__fakeShell.route;
  window.__fakeShell.route = (cmd, args) => {
    if (cmd === "api_fetch" && args.method === "POST" && args.path === "/api/v1/store/pos/sales") seen.sends.push(Date.now());
    return before?.(cmd, args);
  };
  // The core's sync passes reach the shop, which is there all along: each says so, as the core's do.
  setInterval(() => {
    window.__fakeShell.emit("desktop://sync", { online: true, sent: 0, synced: 0, conflicts: 0, grant_renewed: false,
      signed_out: false, update_required: false, error: null });
  }, 1_000);
}

/** The online till in the shell, watched by `watchTill`, with a loaf in the cart and its payment dialog open. */
async function loafToPayInTheShell(page, context, server) {
  await signInCashier(context, server);
  await page.addInitScript(fakeShell, { proxy: true, answers: offlineCore() });
  await page.addInitScript(watchTill);
  await page.goto(server.url + "/pos");
  await page.getByRole("button", { name: "Akkaunt" }).waitFor();
  await page.getByRole("button", { name: /^Non\b/ }).click();
  await page.keyboard.press("F4");
}

// The till's own tries of a kept purchase while the shop gets none of its answers: the first after the
// payment dialog's send ends, each later one after a wait twice the last, to a longest wait.
const TRY_WAITS_MS = [3_000, 3_000, 6_000, 12_000];

const lostReplyCases = [
  {
    name: "inside the shell a sale whose replies are lost while the shop answers the rest: the online till stays with its account menu, one notice, and its tries back off",
    async run({ page, context, server }) {
      await loafToPayInTheShell(page, context, server);
      const pay = page.getByRole("dialog", { name: "To'lov" });
      server.fault("POST", SALES, "booked", null, -1);
      const from = server.state.log.length;
      // What the till showed is looked at on every step of each wait, so a flip to the offline cashier fails it at once.
      const steady = (cond, what) =>
        waitUntil(async () => {
          const s = await page.evaluate(() => ({ ...window.__seen, sends: window.__seen.sends.length }));
          assert.equal(s.offline, 0, "the offline cashier showed while the shop was there");
          assert.equal(s.menuGone, 0, "the account menu went");
          return cond(s);
        }, what);
      const shown = (locator) => () => locator.isVisible();
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await steady(shown(pay.getByText("Server bilan aloqa yo'q", { exact: false })), "the dialog to say the reply was lost");
      await page.keyboard.press("Escape");
      await pay.waitFor({ state: "detached" });
      await steady(shown(page.getByText("Non ×1 — 5\u00a0000\u00a0so'm: to'langan savdoga server hali javob bermadi. Kassa uni o'zi yakunlamoqda…")),
        "the kept purchase told");
      // The stretch: until the till's own fourth try has reached the shop.
      for (let tries = 1; tries <= TRY_WAITS_MS.length; tries++) {
        await steady((s) => s.sends > tries && server.state.log.slice(from).filter((r) => r.method === "POST").length >= tries + 1,
          `the till's try ${tries}`);
      }
      const s = await page.evaluate(() => window.__seen);
      assert.equal(s.offline, 0);
      assert.equal(s.both, 0, "two notices that contradict each other showed together");
      assert.equal(s.menuGone, 0);
      // Each try waited at least its wait after the one before it (a busy machine only lengthens them).
      const gaps = s.sends.slice(1).map((at, i) => at - s.sends[i]);
      gaps.slice(0, TRY_WAITS_MS.length).forEach((gap, i) => assert.ok(gap >= TRY_WAITS_MS[i] - 50, `try ${i + 1} came ${gap} ms after the one before`));
      // What the shop saw over the stretch: the sale's sends (the browser's network repeats a send on a
      // reused connection, never beyond its pool of six) and one read of the session after each lost
      // reply; no burst of the screen's reads, as a flip back online would bring.
      const seenByShop = server.state.log.slice(from);
      const reads = seenByShop.filter((r) => r.method === "GET");
      assert.ok(reads.length <= s.sends.length, `the shop got ${reads.length} reads over ${s.sends.length} sends: ${reads.map((r) => r.path).join(", ")}`);
      assert.ok(reads.every((r) => r.path === "/api/v1/me"), `reads: ${reads.map((r) => r.path).join(", ")}`);
      assert.ok(seenByShop.length - reads.length <= 7 * s.sends.length);
      assert.equal(server.state.pos.sales.length, 1, "booked once");
    },
  },
  {
    name: "inside the shell a sale sent as the shop goes: the offline cashier tells the kept purchase with one notice, never beside a bidding to check before selling again",
    async run({ page, context, server }) {
      await loafToPayInTheShell(page, context, server);
      // The shop goes as the sale is sent: nothing reaches it, the session's read neither.
      server.fault("POST", SALES, 0, null, -1);
      server.fault("GET", "/api/v1/me", 0, null, -1);
      await page.evaluate(() => window.__fakeShell.emit = () => undefined);
      await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByText("Offline rejim").waitFor();
      await page.getByText("Non ×1 — 5\u00a0000\u00a0so'm: to'langan savdoga server hali javob bermadi. Kassa uni o'zi yakunlamoqda…").waitFor();
      assert.equal(await page.getByText("xaridor bilan tekshiring", { exact: false }).count(), 0);
      assert.equal(await page.evaluate(() => window.__seen.both), 0, "two notices that contradict each other showed together");
      assert.equal(server.state.pos.sales.length, 0);
    },
  },
];

export default [...browserCases, ...shellCases, ...lostReplyCases];
