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

export default [...browserCases, ...shellCases];
