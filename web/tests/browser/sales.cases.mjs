// Browser cases of the sales screens against the fake shop server: the list's
// queries and offsets, the sale with its receipts, and returns with their
// Idempotency-Key, for a manager and for a user who may only look.
import assert from "node:assert/strict";
import { isDeepStrictEqual } from "node:util";
import { fakeShell, openSignedIn, pairedStatus, waitUntil } from "./harness.mjs";

/** Signs `email` in and opens `path`, or the user's home screen without one. */
export async function signIn(page, server, email, password, path = null) {
  await openSignedIn(page, server, email, password, path);
  await page.waitForURL((u) => u.pathname !== "/login");
}

export const query = (r) => Object.fromEntries(new URL(r.path, "http://x").searchParams);

export async function waitForRequests(server, method, path, n) {
  await waitUntil(() => server.requests(method, path).length >= n, `${n} requests of ${method} ${path}`);
  return server.requests(method, path);
}

/**
 * Waits until the newest request to `path` asks for `want`: a pager's label moves
 * at the click, before the request for the new page has reached the server.
 */
export async function waitForQuery(server, method, path, want) {
  const last = () => server.requests(method, path).at(-1);
  try {
    await waitUntil(() => last() !== undefined && isDeepStrictEqual(query(last()), want), `${method} ${path} asking ${JSON.stringify(want)}`);
  } catch (e) {
    assert.deepEqual(last() && query(last()), want, e.message);
  }
}

const NBSP = "\u00a0";
const ORDERS = "/api/v1/store/orders";
const day = (ms) => new Date(ms + 5 * 3_600_000).toISOString().slice(0, 10);

export default [
  {
    name: "the sales list asks for the branch's week page by page, filters by a receipt number and starts over at a new page size",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1");
      await page.goto(server.url + "/admin/sales");
      await page.getByRole("link", { name: "2001", exact: true }).waitFor();
      const today = day(Date.now());
      const from = day(Date.now() - 6 * 86_400_000);
      let asked = await waitForRequests(server, "GET", ORDERS, 1);
      assert.deepEqual(query(asked[0]), { branch_id: "b-1", from, to: today, limit: "50", offset: "0" });
      await page.getByText(`1–50 / 120`).waitFor();

      await page.getByRole("button", { name: "3-sahifa" }).click();
      await page.getByText("101–120 / 120").waitFor();
      await page.getByRole("link", { name: "2120", exact: true }).waitFor();
      asked = server.requests("GET", ORDERS);
      assert.deepEqual(query(asked.at(-1)), { branch_id: "b-1", from, to: today, limit: "50", offset: "100" });
      assert.equal(await page.locator("tbody tr").count(), 20);

      // A new page size starts over at the first page.
      await page.getByRole("combobox", { name: "Sahifada" }).click();
      await page.getByRole("option", { name: "25", exact: true }).click();
      await page.getByText("1–25 / 120").waitFor();
      await waitForQuery(server, "GET", ORDERS, { branch_id: "b-1", from, to: today, limit: "25", offset: "0" });

      // A text with a letter sends no number; digits send it and start over.
      await page.getByRole("button", { name: "2-sahifa" }).click();
      await page.getByText("26–50 / 120").waitFor();
      const search = page.getByPlaceholder("masalan 2008");
      await search.fill("20a8");
      await page.getByText("1–25 / 120").waitFor();
      assert.equal(query(server.requests("GET", ORDERS).at(-1)).number, undefined);
      await search.fill("2008");
      await page.getByText("1–1 / 1").waitFor();
      assert.deepEqual(query(server.requests("GET", ORDERS).at(-1)), { branch_id: "b-1", from, to: today, limit: "25", offset: "0", number: "2008" });

      // Pressing a row anywhere opens the sale.
      await page.getByRole("cell", { name: /Kassada|Zalda/ }).first().click();
      await page.waitForURL((u) => u.pathname === "/admin/sales/o-8");
      await page.getByRole("heading", { name: "Chek № 2008" }).waitFor();
    },
  },
  {
    name: "a return after a server fault sends the same key again, and the reply replaces the sale on screen",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1");
      await page.goto(server.url + "/admin/sales/o-1");
      await page.getByRole("heading", { name: "Chek № 2001" }).waitFor();
      await page.getByText(`Qaytarilgan: 2${NBSP}dona (10${NBSP}000${NBSP}so'm)`).waitFor();
      await page.getByText(`Berildi 200${NBSP}000${NBSP}so'm, qaytim 50${NBSP}000${NBSP}so'm`).waitFor();
      await page.getByText("+ Maydalangan").waitFor();
      // The fiscal links: an http(s) address opens in a new tab; anything else stays text.
      const sale = page.getByRole("link", { name: "Fiskal chek (soliq)" });
      assert.equal(await sale.getAttribute("href"), "https://ofd.soliq.uz/check?t=UZ1704&r=55");
      assert.equal(await sale.getAttribute("target"), "_blank");
      assert.match(await sale.getAttribute("rel"), /noreferrer/);
      assert.equal(await page.getByRole("link", { name: "Fiskal qaytarish cheki" }).count(), 0);
      await page.getByText("Fiskal qaytarish cheki").waitFor();
      await page.getByText("FM UZ1704 · № 55 · fiskal belgi 123456789012").waitFor();

      await page.getByRole("button", { name: "Qaytarish", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Qaytarish · chek № 2001" });
      await dialog.getByText(`Qaytarish mumkin: 1${NBSP}dona`).waitFor();
      const confirm = dialog.getByRole("button", { name: "Qaytarishni tasdiqlash" });
      const non = dialog.getByLabel("Non qaytarish miqdori");
      // A button kept off says why beside its field: the reason, a quantity above what is left, no quantity.
      const why = {
        reason: dialog.getByText("Qaytarish sababini yozing"),
        tooMuch: dialog.getByText(`Ko'pi bilan 1${NBSP}dona qaytarish mumkin`),
        invalid: dialog.getByText("Miqdorni raqamlarda kiriting, masalan 1 yoki 0,5"),
      };
      await non.fill("1");
      await why.reason.waitFor();
      assert.equal(await confirm.isDisabled(), true, "no reason");
      await dialog.getByPlaceholder("masalan: sifat muammosi").fill("  sifat  ");
      await why.reason.waitFor({ state: "detached" });
      for (const [typed, shown] of [["1.5", why.tooMuch], ["bir", why.invalid]]) {
        await non.fill(typed);
        await shown.waitFor();
        assert.equal(await confirm.isDisabled(), true, `${typed}: kept off`);
        assert.equal(await non.getAttribute("aria-invalid"), "true");
        assert.equal(await non.getAttribute("aria-describedby"), await shown.getAttribute("id"));
      }
      await non.fill("1");
      await why.invalid.waitFor({ state: "detached" });
      assert.equal(await why.tooMuch.count(), 0);
      await dialog.getByLabel("Go'sht · Mol qaytarish miqdori").fill("0,5");
      assert.deepEqual(
        (await dialog.getByRole("button", { name: /orqali qaytarish$/ }).allInnerTexts()).map((s) => s.trim()),
        ["Naqd orqali qaytarish", "Karta orqali qaytarish"],
      );
      await dialog.getByRole("button", { name: "Karta orqali qaytarish" }).click();
      await dialog.getByLabel("Tovar omborga qaytsin (yaroqsiz bo'lsa, belgini oling)").uncheck();

      const path = "/api/v1/store/orders/o-1/returns";
      server.fault("POST", path, 500, { error: { code: "internal_error", message: "Server ishlamayapti" } }, 1);
      await confirm.click();
      await dialog.getByRole("alert").getByText("Server ishlamayapti").waitFor();
      await confirm.click();
      await page.getByRole("dialog", { name: "Qaytarish bajarildi" }).waitFor();
      const sent = server.requests("POST", path);
      assert.equal(sent.length, 2);
      assert.ok(sent[0].headers["idempotency-key"]);
      assert.equal(sent[1].headers["idempotency-key"], sent[0].headers["idempotency-key"]);
      assert.deepEqual(sent[1].body, {
        refund_method: "card",
        reason: "sifat",
        items: [
          { order_item_id: "li-non", qty: 1000, disposition: "write_off" },
          { order_item_id: "li-gosht", qty: 500, disposition: "write_off" },
        ],
      });
      await page.getByTestId("receipt").getByText("R-8").waitFor();
      await page.getByRole("button", { name: "Yopish" }).last().click();

      // The order on screen is the reply's, with no second load.
      await page.getByText(`Qaytarilgan: 3${NBSP}dona (15${NBSP}000${NBSP}so'm)`).waitFor();
      await page.getByText("Qaytarish № 8 · Karta").waitFor();
      assert.equal(server.requests("GET", "/api/v1/store/orders/o-1").length, 1);
      // Some meat is still left to return.
      await page.getByRole("button", { name: "Qaytarish", exact: true }).waitFor();

      // The return's receipt opens from the receipts card.
      await page.getByRole("button", { name: /Qaytarish cheki/ }).last().click();
      await page.getByRole("dialog", { name: "Chek" }).getByTestId("receipt").waitFor();
      assert.equal(server.requests("GET", "/api/v1/store/receipts/rc-rt-8").length, 1);
    },
  },
  {
    name: "without the return permission a sale is read-only; another channel's order shows its history; odd ids never reach the server",
    async run({ page, server }) {
      await signIn(page, server, "auditor@nonvoy.uz", "auditor-parol-1");
      await page.goto(server.url + "/admin/sales/o-1");
      await page.getByRole("heading", { name: "Chek № 2001" }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Qaytarish", exact: true }).count(), 0);

      await page.goto(server.url + "/admin/sales/o-2");
      await page.getByRole("heading", { name: "Buyurtma № 2002" }).waitFor();
      await page.getByText("Bekor qilingan: Mijoz rad etdi").waitFor();
      await page.getByText("Yetkazish: Yetkazilmadi · Bobur · sabab: Eshik yopiq").waitFor();
      assert.equal(await page.getByRole("link", { name: "+998 90 123 45 67" }).getAttribute("href"), "tel:+998901234567");
      await page.getByText(/Holat: .* · Kamola · Mijoz rad etdi/).waitFor();
      assert.equal(await page.getByText("To'lov kutilmoqda").count(), 0);
      assert.equal(await page.getByRole("button", { name: "Qaytarish", exact: true }).count(), 0, "a cancelled order");

      const before = server.state.log.length;
      for (const bad of ["a%2F..%2Fme", "%2E%2E%2Fme", "x.y"]) {
        await page.goto(server.url + "/admin/sales/" + bad);
        await page.getByText("Savdo topilmadi.").waitFor();
      }
      const leaked = server.state.log.slice(before).filter((r) => r.path.startsWith("/api/v1/store/orders/"));
      assert.deepEqual(leaked, []);
    },
  },
  {
    name: "inside the till with the fiscal module a return is registered as a fiscal refund of the sale",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1");
      await tillWithFiscal(page);
      await page.goto(server.url + "/admin/sales/o-1");
      await page.getByRole("button", { name: "Qaytarish", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Qaytarish · chek № 2001" });
      await dialog.getByLabel("Non qaytarish miqdori").fill("1");
      await dialog.getByPlaceholder("masalan: sifat muammosi").fill("sifat");
      await dialog.getByRole("button", { name: "Qaytarishni tasdiqlash" }).click();
      await page.getByRole("dialog", { name: "Qaytarish bajarildi" }).waitFor();
      await waitFor(async () => (await page.evaluate(() => window.__fakeShell.calls)).some((c) => c.cmd === "fiscal_register"));
      const calls = await page.evaluate(() => window.__fakeShell.calls);
      assert.deepEqual(calls.find((c) => c.cmd === "fiscal_receipt").args, { doc_key: "refund:rt-8" });
      const input = calls.find((c) => c.cmd === "fiscal_register").args.input;
      assert.equal(input.operation, "refund");
      assert.equal(input.return_id, "rt-8");
      assert.deepEqual(input.refund, { terminal_id: "UZ1704", receipt_seq: 55, fiscal_time: "20260305143000", fiscal_sign: "123456789012" });
      assert.deepEqual(query(server.requests("GET", "/api/v1/device/fiscal-draft")[0]), { order_id: "o-1", return_id: "rt-8" });
      await page.getByTestId("receipt").getByText(/777/).waitFor();
    },
  },
  {
    name: "inside the till with the fiscal module a return learnt booked under a lost reply is registered as its refund once, and shown as its receipt",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1");
      await tillWithFiscal(page);
      await page.goto(server.url + "/admin/sales/o-1");
      const open = async (qty) => {
        await page.getByRole("button", { name: "Qaytarish", exact: true }).click();
        const dialog = page.getByRole("dialog", { name: "Qaytarish · chek № 2001" });
        await dialog.getByLabel("Go'sht · Mol qaytarish miqdori").fill(qty);
        await dialog.getByPlaceholder("masalan: sifat muammosi").fill("sifat");
        return dialog;
      };
      let dialog = await open("0,5");
      server.fault("POST", RETURNS, "booked", null, -1);
      const confirm = dialog.getByRole("button", { name: "Qaytarishni tasdiqlash" });
      await confirm.click();
      // The reply lost on the way through the core: the return's outcome is unknown.
      await dialog.getByRole("alert").first().waitFor();
      await waitUntil(() => confirm.isEnabled(), "the failed attempt to settle");
      assert.equal(server.requests("POST", RETURNS).length >= 1, true);
      server.state.faults.delete(`POST ${RETURNS}`);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      // Another return later: the page learns that the first was booked, and says so.
      dialog = await open("0,3");
      await dialog.getByRole("button", { name: "Qaytarishni tasdiqlash" }).click();
      await dialog.getByText("Javobi yo'qolgan avvalgi so'rov bajarilgan: ", { exact: false }).waitFor();
      await dialog.getByRole("region", { name: "Qaytarish bajarildi" }).getByTestId("receipt").getByText(/777/).waitFor();
      const registers = async () => (await page.evaluate(() => window.__fakeShell.calls)).filter((c) => c.cmd === "fiscal_register");
      await waitUntil(async () => (await registers()).length === 1, "the learnt return registered as its refund");
      assert.equal((await registers())[0].args.input.operation, "refund");
      const drafts = server.requests("GET", "/api/v1/device/fiscal-draft").map(query);
      assert.equal(drafts.length, 1, "one draft: registered once");
      assert.ok(drafts[0].return_id, "the refund of the booked return");
    },
  },
];

const RETURNS = "/api/v1/store/orders/o-1/returns";

/** Inside the till with the fiscal module on, the core's forwarding played by the page against the fake server. */
async function tillWithFiscal(page) {
  const registered = {
    doc_key: "refund:rt-8", operation: "refund", order_id: "o-1", client_sale_id: null, return_id: "rt-8", total_amount: 5_000_00,
    status: "registered", error: null, attempts: 1, terminal_id: "UZ1704", receipt_seq: "57", fiscal_time: "2026-03-05 15:00:01",
    fiscal_sign: "777", qr_url: "https://ofd.soliq.uz/check?t=UZ1704&r=57", server_synced: false, server_error: null, created_at_ms: 1,
  };
  await page.addInitScript(fakeShell, {
    answers: {
      desktop_status: { ok: pairedStatus() },
      fiscal_receipt: { ok: null },
      fiscal_settings_get: { ok: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: "UZ1704" } },
      fiscal_register: { ok: registered },
      printers_list: { ok: { printers: [], settings: null } },
    },
  });
  await page.addInitScript(() => {
    window.__fakeShell.route = (cmd, args) => {
      // A reply lost on the way fails as fetch fails: an outcome unknown, not the network gone.
      return cmd === "api_fetch" ? { ok: window.__fakeShell.forward(args) } : null;
    };
  });
}

async function waitFor(cond) {
  return waitUntil(cond);
}
