// Browser cases of a payment or return whose reply was lost after the shop booked it, learnt on the
// way to the user's next input (another body sent, or the same one answered "a new one"): the booked
// one is shown as its own receipt, registered with the fiscal module once, and the new input is sent
// only when the user presses again. Inside a fake till shell with the fiscal module on.
import assert from "node:assert/strict";
import { fakeShell, grantTillSidePaths, pairedStatus, waitUntil } from "./harness.mjs";
import { answer, bookings, closeDialogs, holdReads, keysOf, openPickupPayment, openTabPayment, tabWithLoaf } from "./keys.cases.mjs";
import { signIn } from "./sales.cases.mjs";

const NBSP = "\u00a0";
const BOOKED = "Javobi yo'qolgan avvalgi so'rov bajarilgan: ";
/** The fiscal sign the fake module gives every receipt it registers: seen on a receipt, it carries its registration. */
const SIGN = "90909090";

/** The user may use the fiscal module (the shop's tenant has it). */
function withFiscal(server, email) {
  const me = server.state.users[email].me;
  me.modules = [...new Set([...(me.modules ?? []), "fiscal"])];
}

/**
 * Opens `path` inside a paired till shell with the fiscal module on. The core's forwarding is played by
 * the page against the fake server; a reply lost on the way is a failure of unknown outcome (not the
 * network gone, which would turn the till to the offline cashier). Every registration is answered
 * as registered, with the receipt's own document key.
 */
async function inFiscalShell(page, server, path) {
  await page.addInitScript(fakeShell, {
    answers: {
      desktop_status: { ok: pairedStatus() },
      sync_now: { ok: { online: true, sent: 0, synced: 0, conflicts: 0, grant_renewed: false, signed_out: false, update_required: false, error: null } },
      fiscal_receipt: { ok: null },
      fiscal_settings_get: { ok: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: "UZ1704" } },
      // The till's header asks how the module is.
      fiscal_status: { ok: { settings: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: "UZ1704" },
        service_online: true, drives: [], info: null, memory: null, ofd_level: "none", failed: 0, pending_server: 0, error: null } },
      printers_list: { ok: { printers: [], settings: null } },
    },
  });
  await page.addInitScript((sign) => {
    window.__fakeShell.route = (cmd, args) => {
      if (cmd === "fiscal_register") {
        const { operation, order_id, return_id = null, cash_amount, card_amount } = args.input;
        const docKey = return_id ? `refund:${return_id}` : `sale:${order_id}`;
        return {
          ok: {
            doc_key: docKey, operation, order_id, client_sale_id: null, return_id, total_amount: cash_amount + card_amount,
            status: "registered", error: null, attempts: 1, terminal_id: "UZ1704", receipt_seq: "57", fiscal_time: "2026-03-05 15:00:01",
            fiscal_sign: sign, qr_url: `https://ofd.soliq.uz/check?t=UZ1704&d=${docKey}`, server_synced: false, server_error: null, created_at_ms: 1,
          },
        };
      }
      return cmd === "api_fetch" ? { ok: window.__fakeShell.forward(args) } : null;
    };
  }, SIGN);
  await page.goto(server.url + path);
}

/** The fiscal registrations the shell was asked for, as the order and return they register. */
const registrations = async (page) =>
  (await page.evaluate(() => window.__fakeShell.calls))
    .filter((c) => c.cmd === "fiscal_register")
    .map((c) => ({ order_id: c.args.input.order_id, return_id: c.args.input.return_id ?? null }));

// One row per path: `setup` brings the user to it in the till, `open` opens its dialog with the first
// input and answers its confirm button and how the user changes the input, `leave` walks away, `shown`
// is the booked one's receipt on the screen, `booked` the order and return the shop booked first.
const paths = [
  {
    what: "a return",
    path: "/api/v1/store/orders/o-1/returns",
    async setup({ page, server }) {
      withFiscal(server, "menejer2@nonvoy.uz");
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1");
      await inFiscalShell(page, server, "/admin/sales/o-1");
    },
    async open({ page }) {
      await page.getByRole("button", { name: "Qaytarish", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Qaytarish · chek № 2001" });
      const field = dialog.getByLabel("Go'sht · Mol qaytarish miqdori");
      await field.fill("0,5");
      await dialog.getByPlaceholder("masalan: sifat muammosi").fill("sifat");
      return { confirm: dialog.getByRole("button", { name: "Qaytarishni tasdiqlash" }), edit: () => field.fill("0,3"), field };
    },
    leave: ({ page }) => closeDialogs(page),
    // The earlier return above the input, which stays for its own press.
    shown: ({ page }) => page.getByRole("dialog", { name: "Qaytarish · chek № 2001" }).getByRole("region", { name: "Qaytarish bajarildi" }),
    booked: (server) => {
      const o = server.state.sales.orders.find((o) => o.id === "o-1");
      return { order_id: "o-1", return_id: o.returns.at(-1).id };
    },
    // What the booked return held.
    held: "0,5",
    // Pressed again, the input is a return of its own, registered as its own refund.
    async again({ page }, screen) {
      await screen.confirm.click();
      await page.getByRole("dialog", { name: "Qaytarish bajarildi" }).getByTestId("receipt").getByText(SIGN, { exact: false }).waitFor();
    },
  },
  {
    what: "a tab's payment",
    path: "/api/v1/store/tabs/tab-1/pay",
    async setup({ page, server }) {
      withFiscal(server, "ofitsiant@nonvoy.uz");
      await tabWithLoaf(page, server);
      await inFiscalShell(page, server, "/floor/tab-1");
      await page.getByText("Hisob № 501").waitFor();
      holdReads(server, "/api/v1/store/orders/tab-1");
    },
    open: openTabPayment,
    async leave({ page }) {
      await closeDialogs(page);
      await page.getByRole("link", { name: "Zal", exact: true }).click();
      await page.getByText(/ta band · /).waitFor();
      await page.goBack();
      await page.getByText("Hisob № 501").waitFor();
    },
    shown: ({ page }) => page.getByRole("dialog", { name: "Hisob yopildi" }),
    booked: () => ({ order_id: "tab-1", return_id: null }),
  },
  {
    what: "a pickup handover",
    path: "/api/v1/store/orders/o-103/handover",
    async setup({ page, server }) {
      grantTillSidePaths(server);
      withFiscal(server, "kassir@nonvoy.uz");
      await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
      await inFiscalShell(page, server, "/pos");
      await page.getByRole("heading", { name: "Savat", exact: true }).waitFor();
    },
    open: openPickupPayment,
    leave: ({ page }) => closeDialogs(page),
    shown: ({ page }) => page.getByRole("dialog", { name: "Olib ketish buyurtmalari" }),
    booked: (server) => ({ order_id: server.state.pos.sales[0].orderId, return_id: null }),
    // The change of the sixty thousand tendered first.
    held: `10${NBSP}000`,
  },
];

// How the user goes on after the lost reply: another input in the same dialog, or the dialog closed
// and the same input confirmed again, answered "a new one" (a second return, a second payment).
const nextInputs = [
  { how: "another input in the open dialog", edit: true },
  { how: "closed, the same input again answered \"a new one\"", reopen: true, fresh: true },
];

export default paths.flatMap((row) =>
  nextInputs.map((then) => ({
    name: `${row.what}: reply lost after the shop booked, ${then.how} → the booked one shown as its receipt, booked and registered once, the new input sent only when pressed again`,
    async run({ page, server }) {
      const ctx = { page, server };
      await row.setup(ctx);
      let screen = await row.open(ctx);
      server.fault("POST", row.path, "booked", null, -1);
      await screen.confirm.click();
      await waitUntil(() => bookings(server, row.path) === 1, "the first attempt booked");
      // The reply lost on its way through the core: the outcome is unknown.
      await page.getByRole("alert").filter({ hasText: "kutilmagan xato" }).first().waitFor();
      await waitUntil(() => screen.confirm.isEnabled(), "the failed attempt to settle");
      server.state.faults.delete(`POST ${row.path}`);
      const tried = server.requests("POST", row.path).length;

      if (then.reopen) {
        await row.leave(ctx);
        screen = await row.open(ctx);
      }
      if (then.edit) await screen.edit();
      await screen.confirm.click();
      if (then.fresh) await answer(page, "Yangi so'rov");

      // The booked one, as itself: its receipt with its fiscal registration, and its print button.
      const shown = row.shown(ctx);
      await shown.getByTestId("receipt").getByText(SIGN, { exact: false }).waitFor();
      if (row.held) await shown.getByTestId("receipt").getByText(row.held).first().waitFor();
      await shown.getByRole("button", { name: "Chop etish", exact: true }).waitFor();
      assert.equal(bookings(server, row.path), 1, "booked once");
      assert.deepEqual(await registrations(page), [row.booked(server)], "registered once, as the booked one");
      // Nothing new went under a key of its own: the press found the booking under the lost one's key.
      assert.equal(new Set(keysOf(server, row.path).slice(tried)).size, 1);
      assert.equal(new Set(keysOf(server, row.path)).size, 1);

      if (row.again) {
        // The new input waits, as the user left it, with the booked one told above it.
        await shown.getByText(BOOKED, { exact: false }).waitFor();
        assert.ok(await screen.confirm.isVisible(), "the input stays");
        assert.equal(await screen.field.inputValue(), then.edit ? "0,3" : "0,5");
        await row.again(ctx, screen);
        assert.equal(bookings(server, row.path), 2, "the new input booked at its press");
        await waitUntil(async () => (await registrations(page)).length === 2, "the second refund registered");
        const regs = await registrations(page);
        assert.notEqual(regs[1].return_id, regs[0].return_id, "each refund registered once");
        assert.deepEqual(regs[1], row.booked(server), "the second one is the return booked now");
      }
    },
  })),
);
