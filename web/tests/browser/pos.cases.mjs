// Browser cases of the cashier screen against the fake shop server: selling by
// scanner and keys, the sale's key, stock and dine-in, printing through a fake
// shell, the fiscal registration, and a 20-line cart's sale.
import assert from "node:assert/strict";
import { addGeneratedGoods } from "../fake-server/routes/catalog.mjs";
import { chunksWithImports, fakeShell, openSignedIn, pairedStatus, scanBurst, scanIntoTheSearchField, waitUntil } from "./harness.mjs";

// The till header's fiscal button polls the module's state while the fiscal module is in use.
const headerFiscalStatus = {
  settings: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: null },
  service_online: true, drives: [], info: null, memory: null, ofd_level: "none", failed: 0, pending_server: 0, error: null,
};

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

async function signIn(page, server) {
  await openSignedIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
  await page.getByRole("button", { name: /^Non\b/ }).waitFor();
}

/** Keys typed as a keyboard-wedge scanner types them: fast, ended by Enter, outside any field. */
async function scan(page, code) {
  await page.evaluate(() => document.activeElement?.blur());
  await scanBurst(page, code);
}

const sales = (server) => server.requests("POST", "/api/v1/store/pos/sales");
const catalogs = (server) => server.requests("GET", "/api/v1/store/pos/catalog");

async function waitFor(cond, what) {
  return waitUntil(cond, what);
}

const printers = (over = {}) => ({
  printers: [{ system_name: "XP58", name: "XP-58", driver: null, is_default: true, state: "idle", receipt_like: true }],
  settings: { printer: "XP58", width_mm: 58, cut: true, open_drawer: true, auto_print: false, ...over },
});

/** The core of a till paired with Kassa 1: the page's requests go through it to the fake server. */
const shellStatus = pairedStatus();
const syncOutcome = {
  online: true, sent: 0, synced: 0, conflicts: 0, grant_renewed: false, signed_out: false, update_required: false, error: null,
};

/** Signs in as an ordinary browser, then reopens the till inside a fake paired shell that passes its requests on to the server. */
async function inShell(page, server, answers) {
  await signIn(page, server);
  await page.addInitScript(fakeShell, {
    proxy: true,
    answers: { desktop_status: { ok: shellStatus }, sync_now: { ok: syncOutcome }, ...answers },
  });
  await page.addInitScript(() => {
    window.__prints = 0;
    window.print = () => {
      window.__prints += 1;
    };
  });
  await page.goto(server.url + "/pos");
  await page.getByRole("button", { name: /^Non\b/ }).waitFor();
}

/** The tile area's words for a catalog the core would not take, by language. */
const TOO_LARGE = {
  uz: {
    failed: "Katalogni yuklab bo'lmadi: Server javobi juda katta (10 MiB dan oshdi): do'kon katalogi bitta javobga sig'maydi",
    meaning: "Do'konda mahsulotlar juda ko'p: bu kassa katalogni ololmaydi",
    loading: "Katalog yuklanmoqda…", notFound: "bo'yicha mahsulot topilmadi", retry: "Qayta urinish",
  },
  ru: {
    failed: "Не удалось загрузить каталог: Ответ сервера больше 10 МиБ: каталог магазина не помещается в один ответ",
    meaning: "В магазине слишком много товаров: эта касса не может получить каталог",
    loading: "Загрузка каталога…", notFound: "не найден", retry: "Повторить",
  },
};

const shellCalls = (page) => page.evaluate(() => window.__fakeShell.calls);

/** The shell's answers with the fiscal module in use and the automatic print on; `over` adds or replaces some. */
const autoPrintingFiscal = (over = {}) => ({
  printers_list: { ok: printers({ auto_print: true }) },
  print_document: { ok: null },
  fiscal_receipt: { ok: null },
  fiscal_settings_get: { ok: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: null } },
  fiscal_status: { ok: headerFiscalStatus },
  ...over,
});

/** The fiscal module's record of a sale's receipt registered. */
const registered = (orderId) => ({
  doc_key: `sale:${orderId}`, operation: "sale", order_id: orderId, client_sale_id: null, return_id: null, total_amount: 500_000,
  status: "registered", error: null, attempts: 1, terminal_id: "UZ191211000001", receipt_seq: "15",
  fiscal_time: "20260305143000", fiscal_sign: "123456789012", qr_url: `https://ofd.soliq.uz/check?o=${orderId}`,
  server_synced: false, server_error: null, created_at_ms: 1,
});

/** The copy lines of each print job the shell got, in order. */
const copyLines = async (page) =>
  (await shellCalls(page))
    .filter((c) => c.cmd === "print_document")
    .map((c) => c.args.doc.lines.filter((l) => /NUSXA/.test(l.text ?? "")).map((l) => l.text));

async function sellOneLoaf(page) {
  await page.getByRole("button", { name: /^Non\b/ }).click();
  await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
  await page.keyboard.press("F4");
  await page.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
  await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
}

export default [
  {
    name: "opening the till asks for the catalog once, as soon as the shift is known, while the screen's code still loads",
    async run({ page, server }) {
      // The cashier screen's code is held until the catalog was asked for: a large shop's
      // catalog takes longer to come than that code, so it must not wait for it.
      let loadScreen;
      const screenCode = new Promise((r) => (loadScreen = r));
      await page.route(/\/assets\/PosPage-[^/]+\.js$/, async (route) => {
        await screenCode;
        await route.continue().catch(() => undefined);
      });
      await page.goto(server.url + "/login");
      await page.getByLabel("Email").fill("kassir@nonvoy.uz");
      await page.getByLabel("Parol", { exact: true }).fill("kassir-parol-1");
      await page.getByRole("button", { name: "Kirish" }).click();
      await waitFor(() => catalogs(server).length === 1, "the catalog asked for while the screen's code is held");
      assert.equal(catalogs(server)[0].path, "/api/v1/store/pos/catalog?branch_id=b-1");
      loadScreen();
      await page.getByRole("button", { name: /^Non\b/ }).waitFor();
      assert.equal(catalogs(server).length, 1, "the screen took the catalog already asked for");
    },
  },
  {
    name: "a scanner burst and F4 send the sale with the exact body and headers",
    async run({ page, server }) {
      await signIn(page, server);
      assert.equal(catalogs(server)[0].path, "/api/v1/store/pos/catalog?branch_id=b-1");
      await page.keyboard.press("F4");
      assert.equal(await page.getByRole("dialog").count(), 0, "F4 with an empty cart does nothing");
      await scan(page, "4780000000011");
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await scan(page, "non-1"); // the SKU, whatever its case
      assert.equal(await page.locator(".pos-qty").first().textContent(), "2");
      // A code the catalog lacks is asked from the server; an unknown one only says so.
      await page.getByLabel("Mahsulot qidirish").fill("ALT-777");
      await page.getByLabel("Mahsulot qidirish").press("Enter");
      await waitFor(async () => (await page.locator(".pos-qty").first().textContent()) === "3", "the looked-up loaf");
      assert.equal(await page.getByLabel("Mahsulot qidirish").inputValue(), "");
      await page.getByLabel("Mahsulot qidirish").fill("nima");
      await page.getByLabel("Mahsulot qidirish").press("Enter");
      await page.getByText("\"nima\" bo'yicha mahsulot topilmadi").waitFor();
      assert.equal(await page.getByLabel("Mahsulot qidirish").inputValue(), "nima");

      await page.keyboard.press("F4");
      const dialog = page.getByRole("dialog", { name: "To'lov" });
      await dialog.getByText("Qaytim: 0 so'm").waitFor();
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      const [sale] = sales(server);
      assert.equal(
        JSON.stringify(sale.body),
        '{"shift_id":"s-1","fulfillment_type":"dine_in","items":[{"variant_id":"v-non","qty":3000,"modifier_ids":[]}],' +
          '"payments":[{"method":"cash","amount":1500000,"tendered_amount":1500000}]}',
      );
      assert.equal(sale.headers["content-type"], "application/json");
      assert.ok(sale.headers["x-csrf-token"], "the sale carries the CSRF token");
      assert.match(sale.headers["idempotency-key"], UUID);
      await page.getByTestId("receipt").getByText("CHEK № A-1001").waitFor();
      await waitFor(() => catalogs(server).length === 2, "the catalog fetched again after the sale");
      await page.getByRole("button", { name: "Yangi savdo" }).click();
      await page.getByRole("heading", { name: "Savat", exact: true }).waitFor();
      // The closing dialog hands the focus back a moment after it is gone.
      await waitFor(
        async () => (await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))) === "Mahsulot qidirish",
        "the search field to take the focus",
      );
    },
  },
  {
    name: "a dropped connection sends the same key again, also with a changed tendered amount",
    async run({ page, server }) {
      await signIn(page, server);
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("button", { name: "To'lov (F4)" }).click();
      const dialog = page.getByRole("dialog", { name: "To'lov" });
      const confirm = dialog.getByRole("button", { name: "To'lovni tasdiqlash" });
      // Chromium itself retries a request whose connection drops, with the same headers; the
      // connection stays down until the cashier has tried twice.
      server.fault("POST", "/api/v1/store/pos/sales", 0, null, -1);
      await dialog.getByLabel("Mijoz bergan summa").fill("10000");
      await confirm.click();
      await dialog.getByRole("alert").filter({ hasText: "Server bilan aloqa yo'q" }).waitFor();
      const firstTry = sales(server).length;
      await confirm.click();
      await waitFor(() => sales(server).length > firstTry, "the second attempt");
      await dialog.getByRole("button", { name: "To'lovni tasdiqlash" }).waitFor();
      // The shop's answers held: the till completes the purchase by itself too, and the case lets them go after the press.
      server.fault("POST", "/api/v1/store/pos/sales", "held", null, -1);
      await dialog.getByLabel("Mijoz bergan summa").fill("20000");
      await confirm.click();
      await waitFor(() => server.state.held.length > 0, "the purchase sent again");
      server.state.faults.clear();
      server.release();
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      const keys = sales(server).map((s) => s.headers["idempotency-key"]);
      assert.ok(keys.length >= 3);
      // Nothing answered the first attempts: had one been booked, the server must answer it, not book another.
      assert.equal(new Set(keys).size, 1, "the key stays after a transport failure, whatever the body");
      // The confirmed purchase is what goes under its key: another tendered sum is no other goods, and not sent.
      assert.equal(sales(server).at(-1).body.payments[0].tendered_amount, 1_000_000);
      assert.equal(server.state.pos.sales.length, 1, "the server rang the sale up once");
    },
  },
  {
    name: "insufficient stock keeps the cart, fetches the catalog again and says so",
    async run({ page, server }) {
      await signIn(page, server);
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("button", { name: /^Non\b/ }).click();
      server.state.catalog.products[0].variants[0].available_qty = 1000;
      await page.keyboard.press("F4");
      await page.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByRole("dialog", { name: "To'lov" }).getByRole("alert").filter({ hasText: "Omborda yetarli emas: Non" }).waitFor();
      await waitFor(() => catalogs(server).length === 2, "the catalog fetched again");
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: /^Non\b/ }).getByText("1 dona", { exact: true }).waitFor();
      assert.equal(await page.getByRole("heading", { name: "Savat · 1" }).count(), 1, "the cart stays");
      assert.equal(await page.locator(".pos-qty").first().textContent(), "2");
    },
  },
  {
    name: "after a sale the tiles show the stock read again, and a scanned line is added with it",
    async run({ page, server }) {
      await signIn(page, server);
      await scan(page, "4780000000011");
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      // The sale takes its loaf off the two left.
      server.state.catalog.products[0].variants[0].available_qty = 2000;
      await page.keyboard.press("F4");
      await page.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      await waitFor(() => catalogs(server).length === 2, "the catalog fetched again");
      await page.getByRole("button", { name: "Yangi savdo" }).click();
      await page.getByRole("button", { name: /^Non\b/ }).getByText("1 dona", { exact: true }).waitFor();
      // The code found by the scanner is the product as read again: two loaves are more than the one left.
      await scan(page, "4780000000011");
      await scan(page, "4780000000011");
      await page.getByText("Omborda 1 dona").waitFor();
    },
  },
  {
    name: "dine-in adds the branch's service charge and sends the table; takeaway drops both",
    async run({ page, server }) {
      server.state.users["kassir@nonvoy.uz"].me.branches[0].service_charge_bp = 1000;
      await signIn(page, server);
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByText("Xizmat haqi (10%)").waitFor();
      const total = () => page.locator(".pos-total dd").first().textContent();
      assert.equal(await total(), "5\u00a0500\u00a0so'm");
      await page.getByRole("radio", { name: "Olib ketish" }).click();
      assert.equal(await page.getByText("Xizmat haqi (10%)").count(), 0);
      assert.equal(await total(), "5\u00a0000\u00a0so'm");
      await page.getByRole("radio", { name: "Zalda" }).click();
      await page.getByLabel("Stol").fill(" 7 ");
      await page.keyboard.press("F4");
      await page.getByRole("radio", { name: "Karta" }).click();
      await page.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      const [sale] = sales(server);
      assert.equal(sale.body.fulfillment_type, "dine_in");
      assert.equal(sale.body.table_label, "7");
      assert.deepEqual(sale.body.payments, [{ method: "card", amount: 550_000 }]);
      await page.getByTestId("receipt").getByText("Xizmat haqi (10%)").waitFor();
    },
  },
  {
    name: "a product without variants shows no price and adds nothing; a modifier product goes through its dialog",
    async run({ page, server }) {
      await signIn(page, server);
      await page.getByRole("button", { name: "Taomlar" }).click();
      const bare = page.getByRole("button", { name: /^Yangi mahsulot/ });
      assert.equal((await bare.textContent()).includes("so'm"), false);
      await bare.click();
      assert.equal(await page.getByRole("dialog").count(), 0);
      assert.equal(await page.getByRole("heading", { name: "Savat", exact: true }).count(), 1);
      await page.getByRole("button", { name: /^Somsa/ }).getByText("tugagan").waitFor();

      await page.getByRole("button", { name: /^Osh/ }).click();
      const dialog = page.getByRole("dialog", { name: "Osh" });
      const add = dialog.getByRole("button", { name: /^Qo'shish/ });
      await dialog.getByText("\"Hajmi\": 1–1 ta tanlang").waitFor();
      assert.equal(await add.isDisabled(), true);
      await dialog.getByRole("button", { name: /^Katta/ }).click();
      await dialog.getByRole("button", { name: /^Qazi/ }).click();
      await dialog.getByRole("button", { name: "Ko'paytirish" }).click();
      assert.equal(await add.textContent(), "Qo'shish · 160\u00a0000\u00a0so'm");
      await dialog.getByLabel("Miqdor (porsiya)").press("Enter");
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await page.getByText("+ Katta, Qazi").waitFor();
    },
  },
  {
    name: "the receipt prints through the shell; a printer failure says so and falls back to the browser's print",
    async run({ page, server }) {
      await inShell(page, server, {
        printers_list: { ok: printers() },
        print_document: { ok: null },
      });
      await sellOneLoaf(page);
      const printButton = page.getByRole("button", { name: "Chop etish", exact: true });
      await printButton.click();
      await page.getByRole("button", { name: "Qayta chop etish" }).waitFor();
      await waitFor(async () => (await shellCalls(page)).some((c) => c.cmd === "print_document"), "the print job");
      const job = (await shellCalls(page)).find((c) => c.cmd === "print_document");
      assert.equal(job.args.cash_sale, true);
      assert.deepEqual(job.args.doc.lines[0], { kind: "center", text: "Nonvoy do'koni", bold: true, big: true });
      assert.ok(job.args.doc.lines.some((l) => l.text === "Ichki chek · fiskal chek emas"));
      assert.equal(JSON.stringify(job.args.doc).includes("null"), false);
      assert.equal(server.requests("POST", "/api/v1/store/receipts/rc-1/printed").length, 1);
      assert.ok((await shellCalls(page)).some((c) => c.cmd === "sync_now"), "fresh catalog data syncs the core");

      await page.evaluate(() => {
        window.__fakeShell.answers.print_document = { err: { code: "printer_missing", message: "Printer topilmadi: XP58" } };
      });
      await page.getByRole("button", { name: "Qayta chop etish" }).click();
      await page.getByText("Printer topilmadi: XP58").waitFor();
      await waitFor(() => page.evaluate(() => window.__prints === 1), "the browser's print dialog");
      const copy = (await shellCalls(page)).filter((c) => c.cmd === "print_document")[1];
      assert.ok(copy.args.doc.lines.some((l) => l.text === "NUSXA (2)"), "the second print is a copy");
    },
  },
  {
    name: "the fiscal notice registers the receipt from the draft, then the receipt prints by itself with the fiscal block",
    async run({ page, server }) {
      server.state.users["kassir@nonvoy.uz"].me.modules = ["restaurant", "fiscal"];
      const registered = {
        doc_key: "sale:o-1", operation: "sale", order_id: "o-1", client_sale_id: null, return_id: null, total_amount: 500_000,
        status: "registered", error: null, attempts: 1, terminal_id: "UZ191211000001", receipt_seq: "15",
        fiscal_time: "20260305143000", fiscal_sign: "123456789012", qr_url: "https://ofd.soliq.uz/check?t=UZ1&r=15",
        server_synced: false, server_error: null, created_at_ms: 1,
      };
      await inShell(page, server, autoPrintingFiscal({ fiscal_register: { ok: registered, hold: true } }));
      await sellOneLoaf(page);
      await page.getByText("Fiskal chek ro'yxatdan o'tkazilmoqda…").waitFor();
      assert.equal((await shellCalls(page)).some((c) => c.cmd === "print_document"), false, "no print while registering");
      await page.evaluate(() => window.__fakeShell.release("fiscal_register"));
      await page.getByTestId("receipt").getByText("FISKAL CHEK", { exact: true }).waitFor();
      await waitFor(async () => (await shellCalls(page)).some((c) => c.cmd === "print_document"), "the automatic print");
      const calls = await shellCalls(page);
      const order = calls
        .map((c) => c.cmd)
        .filter((c) => (c.startsWith("fiscal") && c !== "fiscal_status") || c === "print_document");
      assert.deepEqual(order, ["fiscal_receipt", "fiscal_settings_get", "fiscal_register", "print_document"]);
      assert.deepEqual(calls.find((c) => c.cmd === "fiscal_receipt").args, { doc_key: "sale:o-1" });
      const input = calls.find((c) => c.cmd === "fiscal_register").args.input;
      assert.deepEqual(Object.keys(input), ["operation", "order_id", "time", "lines", "cash_amount", "card_amount"]);
      assert.equal(input.lines[0].barcode, "4780000000011");
      assert.equal(server.requests("GET", "/api/v1/device/fiscal-draft")[0].path, "/api/v1/device/fiscal-draft?order_id=o-1");
      const doc = calls.find((c) => c.cmd === "print_document").args.doc;
      assert.ok(doc.lines.some((l) => l.kind === "qr" && l.data === registered.qr_url));
      assert.equal(server.requests("POST", "/api/v1/store/receipts/rc-1/printed").length, 1, "printed once by itself");
      await page.getByRole("button", { name: "Qayta chop etish" }).waitFor();
    },
  },
  {
    name: "a draft that lacks codes is skipped with its reasons, and nothing fiscal is printed",
    async run({ page, server }) {
      server.state.users["kassir@nonvoy.uz"].me.modules = ["restaurant", "fiscal"];
      server.state.pos.missing = ["Non: MXIK kodi yo'q", "QQS stavkasi yo'q"];
      await inShell(page, server, {
        printers_list: { ok: printers() },
        fiscal_receipt: { ok: null },
        fiscal_settings_get: { ok: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: null } },
        fiscal_status: { ok: headerFiscalStatus },
      });
      await sellOneLoaf(page);
      await page.getByText("Fiskal chek berilmadi: Non: MXIK kodi yo'q; QQS stavkasi yo'q").waitFor();
      await page.getByTestId("receipt").getByText("Ichki chek · fiskal chek emas").waitFor();
      assert.equal((await shellCalls(page)).some((c) => c.cmd === "fiscal_register"), false);
    },
  },
  {
    name: "a failed registration says the sale is kept and registers again on the retry button, never by itself",
    async run({ page, server }) {
      server.state.users["kassir@nonvoy.uz"].me.modules = ["restaurant", "fiscal"];
      // The receipt's code is held until the case lets it come, so the receipt is drawn after the registration ended.
      let drawReceipt;
      const receiptCode = new Promise((r) => (drawReceipt = r));
      await page.route(/\/assets\/SaleReceiptDialog-[^/]+\.js$/, async (route) => {
        await receiptCode;
        await route.continue().catch(() => undefined);
      });
      await inShell(page, server, {
        printers_list: { ok: printers() },
        fiscal_receipt: { ok: null },
        fiscal_settings_get: { ok: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: null } },
        fiscal_status: { ok: headerFiscalStatus },
        fiscal_register: { err: { code: "fiscal_unavailable", message: "Fiskal modul javob bermadi" } },
      });
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await page.keyboard.press("F4");
      await page.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      // The automatic print starts the registration; the receipt is drawn only once it has failed.
      await waitFor(async () => (await shellCalls(page)).some((c) => c.cmd === "fiscal_register"), "the automatic print's registration");
      drawReceipt();
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      await page.getByText("Fiskal chek o'tmadi: Fiskal modul javob bermadi. Savdo saqlangan.").waitFor();
      await page.evaluate(() => {
        window.__fakeShell.answers.fiscal_receipt = {
          ok: { doc_key: "sale:o-1", status: "registered", qr_url: "https://ofd.soliq.uz/check?r=1", terminal_id: "UZ1", receipt_seq: "1", fiscal_sign: "123456789012", fiscal_time: "20260305143000" },
        };
      });
      await page.getByRole("button", { name: "Qayta urinish" }).click();
      await page.getByTestId("receipt").getByText("FISKAL CHEK", { exact: true }).waitFor();
      // The header's fiscal button polls fiscal_status on its own; only the registration's calls count here.
      const cmds = (await shellCalls(page)).map((c) => c.cmd).filter((c) => c.startsWith("fiscal") && c !== "fiscal_status");
      assert.deepEqual(cmds, ["fiscal_receipt", "fiscal_settings_get", "fiscal_register", "fiscal_receipt"], JSON.stringify(cmds));
    },
  },
  {
    name: "in an ordinary browser the receipt is counted and then printed by the browser's print dialog",
    async run({ page, server }) {
      await page.addInitScript(() => {
        window.__prints = 0;
        window.print = () => {
          window.__prints += document.body.classList.contains("printing-receipt") ? 1 : 100;
        };
      });
      await signIn(page, server);
      await sellOneLoaf(page);
      assert.equal(server.requests("POST", "/api/v1/store/receipts/rc-1/printed").length, 0, "no automatic print here");
      await page.getByRole("button", { name: "Chop etish", exact: true }).click();
      await waitFor(() => page.evaluate(() => window.__prints === 1), "the print dialog showing only the receipt");
      await page.getByRole("button", { name: "Qayta chop etish" }).waitFor();
    },
  },
  {
    name: "on a narrow screen the cart opens as a sheet from the bottom bar",
    async run({ page, server }) {
      await page.setViewportSize({ width: 600, height: 800 });
      await signIn(page, server);
      assert.equal(await page.getByRole("heading", { name: "Savat" }).count(), 0, "no cart panel beside the catalog");
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("button", { name: "Savatni ochish" }).click();
      const sheet = page.getByRole("dialog", { name: "Savat" });
      await sheet.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await sheet.getByRole("button", { name: "Ko'paytirish" }).click();
      await sheet.getByRole("button", { name: "To'lov (F4)" }).click();
      await page.getByRole("dialog", { name: "To'lov" }).getByText("Jami: 10\u00a0000\u00a0so'm").waitFor();
      assert.equal(await sheet.count(), 0, "the sheet closes for the payment");
    },
  },
  {
    name: "the fake server refuses what the shop's server refuses",
    async run({ page, server }) {
      await signIn(page, server);
      const csrf = (await page.context().cookies()).find((c) => c.name === "pv_csrf").value;
      const post = (body, key) =>
        page.request.post(server.url + "/api/v1/store/pos/sales", {
          data: body,
          headers: { "X-CSRF-Token": csrf, ...(key ? { "Idempotency-Key": key } : {}) },
        });
      const good = {
        shift_id: "s-1", fulfillment_type: "immediate_handover",
        items: [{ variant_id: "v-non", qty: 1000, modifier_ids: [] }], payments: [{ method: "card", amount: 500_000 }],
      };
      for (const [body, status, code] of [
        [{ ...good, items: [{ variant_id: "v-nope", qty: 1000, modifier_ids: [] }] }, 422, "unknown_variant"],
        [{ ...good, items: [{ variant_id: "v-somsa", qty: 1000, modifier_ids: [] }], payments: [{ method: "card", amount: 800_000 }] }, 409, "insufficient_stock"],
        [{ ...good, payments: [{ method: "card", amount: 499_999 }] }, 422, "payment_total_mismatch"],
        [{ ...good, payments: [{ method: "cash", amount: 500_000, tendered_amount: 400_000 }] }, 422, "invalid_tendered"],
        [{ ...good, shift_id: "s-9" }, 403, "shift_not_owned"],
      ]) {
        const r = await post(body, null);
        assert.equal(r.status(), status, code);
        assert.equal((await r.json()).error.code, code);
      }
      const first = await post(good, "k-1");
      assert.equal(first.status(), 201);
      const again = await post(good, "k-1");
      assert.deepEqual(await again.json(), await first.json(), "the same key and body answer the first reply");
      const other = await post({ ...good, payments: [{ method: "transfer", amount: 500_000 }] }, "k-1");
      assert.equal(other.status(), 422);
      assert.equal((await other.json()).error.code, "idempotency_key_reused");
      assert.equal(server.state.pos.sales.length, 1);
    },
  },
  {
    name: "by keyboard alone: scan, F4, Karta by arrow key, Enter, Enter ends on an empty cart, one sale and no copy",
    async run({ page, server }) {
      await page.addInitScript(() => {
        window.__prints = 0;
        window.print = () => {
          window.__prints += 1;
        };
      });
      await signIn(page, server);
      await scan(page, "4780000000011");
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await page.keyboard.press("F4");
      const dialog = page.getByRole("dialog", { name: "To'lov" });
      const tendered = dialog.getByLabel("Mijoz bergan summa");
      await waitFor(() => tendered.evaluate((el) => el === document.activeElement), "the tendered field focused");
      // The methods are one stop of the Tab order: back from the field lands on the chosen one.
      await page.keyboard.press("Shift+Tab");
      const focused = () => page.evaluate(() => document.activeElement?.textContent);
      assert.equal(await focused(), "Naqd");
      await page.keyboard.press("ArrowRight");
      await waitFor(async () => (await dialog.getByRole("radio", { name: "Karta" }).getAttribute("aria-checked")) === "true", "Karta chosen by the arrow");
      assert.equal(await focused(), "Karta");
      await page.keyboard.press("Tab");
      assert.equal(await focused(), "To'lovni tasdiqlash", "Tab leaves the methods");
      await page.keyboard.press("Shift+Tab");
      assert.equal(await focused(), "Karta");
      await page.keyboard.press("Enter");
      const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
      await receipt.waitFor();
      await waitFor(async () => (await focused()) === "Yangi savdo", "the focus on the next sale");
      await page.keyboard.press("Enter");
      await receipt.waitFor({ state: "detached" });
      await page.getByRole("heading", { name: "Savat", exact: true }).waitFor();
      await waitFor(
        async () => (await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))) === "Mahsulot qidirish",
        "the search field to take the focus",
      );
      assert.deepEqual(sales(server).map((r) => r.body.payments), [[{ method: "card", amount: 500_000 }]]);
      assert.equal(server.requests("POST", "/api/v1/store/receipts/rc-1/printed").length, 0, "no copy printed");
      assert.equal(await page.evaluate(() => window.__prints), 0);
    },
  },
  {
    name: "a receipt closed while its registration runs is printed by itself when it ends, once; an open one once too",
    async run({ page, server }) {
      server.state.users["kassir@nonvoy.uz"].me.modules = ["restaurant", "fiscal"];
      await inShell(page, server, autoPrintingFiscal());
      // The fiscal module holds each registration until the case lets it answer.
      await page.evaluate(() => {
        window.__held = {};
        window.__fakeShell.route = (cmd, args) =>
          cmd === "fiscal_register" ? { ok: new Promise((r) => (window.__held[args.input.order_id] = r)) } : null;
      });
      const release = (orderId) =>
        page.evaluate(([id, result]) => window.__held[id](result), [orderId, registered(orderId)]);
      const jobs = async () => (await shellCalls(page)).filter((c) => c.cmd === "print_document").map((c) => c.args.doc);

      await sellOneLoaf(page);
      await page.getByText("Fiskal chek ro'yxatdan o'tkazilmoqda…").waitFor();
      await waitFor(() => page.evaluate(() => "o-1" in window.__held), "the registration held");
      await page.getByRole("button", { name: "Yangi savdo" }).click();
      await page.getByRole("dialog", { name: "Savdo yakunlandi" }).waitFor({ state: "detached" });
      assert.equal((await jobs()).length, 0, "nothing printed while registering");
      await release("o-1");
      await waitFor(async () => (await jobs()).length === 1, "the closed receipt printed");
      assert.ok((await jobs())[0].lines.some((l) => l.kind === "qr" && l.data === registered("o-1").qr_url), "with its fiscal block");
      assert.equal(server.requests("POST", "/api/v1/store/receipts/rc-1/printed").length, 1);
      assert.equal(await page.getByRole("dialog").count(), 0, "the closed receipt stays closed");

      await sellOneLoaf(page);
      await waitFor(() => page.evaluate(() => "o-2" in window.__held), "the second registration held");
      await release("o-2");
      await page.getByRole("button", { name: "Qayta chop etish" }).click();
      await waitFor(async () => (await jobs()).length === 3, "the copy asked for");
      const copies = (await jobs()).slice(1).map((d) => d.lines.filter((l) => /NUSXA/.test(l.text ?? "")).map((l) => l.text));
      assert.deepEqual(copies, [[], ["NUSXA (2)"]], "printed by itself once, then the one copy");
      assert.equal(server.requests("POST", "/api/v1/store/receipts/rc-2/printed").length, 2);
    },
  },
  {
    name: "a receipt printed by hand while it is registered is not printed again by itself when the registration ends",
    async run({ page, server }) {
      server.state.users["kassir@nonvoy.uz"].me.modules = ["restaurant", "fiscal"];
      await inShell(page, server, autoPrintingFiscal({ fiscal_register: { ok: registered("o-1"), hold: true } }));
      const counts = () => server.requests("POST", "/api/v1/store/receipts/rc-1/printed");
      await sellOneLoaf(page);
      await page.getByText("Fiskal chek ro'yxatdan o'tkazilmoqda…").waitFor();
      await page.getByRole("button", { name: "Chop etish", exact: true }).click();
      await page.getByRole("button", { name: "Qayta chop etish" }).waitFor();
      await waitFor(async () => (await copyLines(page)).length === 1, "the print by hand");

      await page.evaluate(() => window.__fakeShell.release("fiscal_register"));
      await page.getByTestId("receipt").getByText("FISKAL CHEK", { exact: true }).waitFor();
      // The cashier asks for a copy: the second paper, and the last.
      await page.getByRole("button", { name: "Qayta chop etish" }).click();
      await waitFor(
        async () => counts().length >= 2 && counts().every((r) => r.status) && (await copyLines(page)).length === counts().length,
        "the copy printed",
      );
      assert.deepEqual(await copyLines(page), [[], ["NUSXA (2)"]], "one paper by hand, then the one copy");
      assert.equal(counts().length, 2);
    },
  },
  {
    name: "a server lost after the till is drawn leaves paying working and the cart in place",
    async run({ page, context, server }) {
      const fetched = [];
      page.on("requestfinished", (r) => fetched.push(new URL(r.url()).pathname));
      await signIn(page, server);
      // What paying needs is fetched once the till is drawn, before any F4: the chunks and all they import.
      const paying = chunksWithImports(["SalePayment", "dialog-radix"]);
      await waitFor(() => paying.every((p) => fetched.includes(p)), "the paying code fetched before the first F4");
      const lost = (route) => route.abort("connectionrefused");
      await context.route(`${server.url}/**`, lost);
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.keyboard.press("F4");
      const dialog = page.getByRole("dialog", { name: "To'lov" });
      await dialog.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await dialog.getByRole("alert").filter({ hasText: "Server bilan aloqa yo'q" }).waitFor();
      // Behind the modal dialog the cart is out of the accessibility tree, but it is there.
      await page.getByRole("heading", { name: "Savat · 1", includeHidden: true }).waitFor();
      await context.unroute(`${server.url}/**`, lost);
      // With the server back, the till completes the confirmed purchase by itself, and the dialog shows its receipt.
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      assert.equal(sales(server).length, 1);
    },
  },
  {
    // How fast F4 sends the sale is a figure of web/bench/f4-to-request.bench.mjs; here, what it sends.
    name: "a 20-line cart: F4 and the confirm send the sale with every line, and the next 20-line sale too",
    async run({ page, server }) {
      await signIn(page, server);
      await page.getByRole("button", { name: "Boshqa" }).click();
      const names = Array.from({ length: 20 }, (_, i) => `Mahsulot ${String(i + 1).padStart(2, "0")}`);
      for (let round = 1; round <= 2; round++) {
        for (const n of names) await page.getByRole("button", { name: new RegExp(`^${n}`) }).click();
        await page.getByRole("heading", { name: "Savat · 20" }).waitFor();
        await page.keyboard.press("F4");
        await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
        await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
        assert.equal(sales(server).length, round);
        const items = sales(server)[round - 1].body.items;
        assert.deepEqual(
          items.map((l) => [l.variant_id, l.qty]),
          names.map((_, i) => [`v-m${String(i + 1).padStart(2, "0")}`, 1000]),
          `the lines of sale ${round}`,
        );
        await page.getByRole("button", { name: "Yangi savdo" }).click();
        await page.getByRole("heading", { name: "Savat", exact: true }).waitFor();
      }
    },
  },
  {
    name: "a typed quantity a piece line cannot take says why on Enter and changes nothing",
    async run({ page, server }) {
      await signIn(page, server);
      await scan(page, "4780000000011");
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await page.locator(".pos-qty").first().click();
      const field = page.locator(".pos-qty-input");
      for (const [typed, why] of [["999999999", "Ko'pi bilan 999 999"], ["1,5", "Faqat butun son"], ["abc", "Miqdorni to'g'ri kiriting"]]) {
        await field.fill(typed);
        await field.press("Enter");
        const id = await field.getAttribute("aria-describedby");
        assert.ok(id, typed);
        assert.equal(await page.locator(`[id="${id}"]`).innerText(), why);
      }
      await field.press("Escape");
      assert.equal(await page.locator(".pos-qty").first().textContent(), "1");
      await page.getByRole("alert").filter({ hasText: "Miqdorni to'g'ri kiriting" }).waitFor({ state: "detached" });
    },
  },
  {
    name: "a scanner slower than the detector still adds its item, and keys that are no code stay in the search field",
    async run({ page, server }) {
      await signIn(page, server);
      const qty = () => page.locator(".pos-qty").first().textContent();
      // The keys stamped 40 ms apart are a scan; 60 and 150 ms apart they are not, and are added all the same.
      // The focus is on a tile, as after tapping it: the burst's Enter must not press it as well.
      for (const [gap, want] of [[40, "1"], [60, "2"], [150, "3"]]) {
        await page.getByRole("button", { name: /^Mahsulot 01\b/ }).focus();
        await scanBurst(page, "4780000000011", gap);
        await waitFor(async () => (await page.locator(".pos-qty").count()) === 1 && (await qty()) === want, `${want} loaves after ${gap} ms`);
        assert.equal(await page.getByLabel("Mahsulot qidirish").inputValue(), "", "a found code leaves the field empty");
      }
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await page.evaluate(() => document.activeElement?.blur());
      await scanBurst(page, "nima", 150);
      await page.getByText("\"nima\" bo'yicha mahsulot topilmadi").waitFor();
      const search = page.getByLabel("Mahsulot qidirish");
      assert.equal(await search.inputValue(), "nima");
      assert.equal(await search.evaluate((el) => el === document.activeElement), true, "the field takes the focus");
      // Typed by hand, a unique name is added as Enter in the field adds it.
      await page.evaluate(() => document.activeElement?.blur());
      await scanBurst(page, "somsa", 150);
      await page.getByRole("heading", { name: "Savat · 2" }).waitFor();
      assert.equal(await search.inputValue(), "");
    },
  },
  ...["uz", "ru"].map((lang) => ({
    name: `a 50,000-item catalog too long for the core says so in the tile area, and a scan says why nothing is found (${lang})`,
    async run({ page, server }) {
      await signIn(page, server);
      const before = catalogs(server).length;
      addGeneratedGoods(server.state.catalog, 50_000);
      // Limits only to end a hung run: moving 50,000 items takes a loaded machine a while.
      page.setDefaultTimeout(90_000);
      await page.addInitScript((l) => localStorage.setItem("pelvarok.lang", l), lang);
      await page.addInitScript(fakeShell, {
        proxy: true, answers: { desktop_status: { ok: shellStatus }, sync_now: { ok: syncOutcome }, printers_list: { ok: printers() } },
      });
      await page.goto(server.url + "/pos");
      const T = TOO_LARGE[lang];
      const alert = page.getByRole("alert").filter({ hasText: T.failed });
      await alert.waitFor();
      await alert.getByText(T.meaning).waitFor();
      assert.equal(await page.getByText(T.loading).count(), 0, "the loading line is gone");
      // Not tried again and again: the till's early read and the screen's own, no retries of either.
      const asked = catalogs(server).length - before;
      assert.ok(asked >= 1 && asked <= 2, `the catalog asked for ${asked} times`);

      await scan(page, "4800000012345");
      await page.locator("[data-sonner-toast]").filter({ hasText: T.failed }).waitFor();
      assert.equal(await page.getByText(T.notFound).count(), 0);

      // The shop has fewer items now: the retry brings the tiles.
      server.state.catalog.products.splice(-20_000);
      await alert.getByRole("button", { name: T.retry }).click();
      await page.getByRole("button", { name: /^Non\b/ }).waitFor();
      assert.equal(await alert.count(), 0);
      assert.equal(catalogs(server).length, before + asked + 1);
    },
  })),
  {
    name: "a 40,000-item catalog sells by a scan in the search field, by search and by a tile far down, drawing only the tiles in view",
    async run({ page, server }) {
      addGeneratedGoods(server.state.catalog, 40_000);
      // Limits only to end a hung run: moving 40,000 items takes a loaded machine a while.
      page.setDefaultTimeout(90_000);
      await signIn(page, server);
      const { search, drawn } = await scanIntoTheSearchField(page, ".pos-tile", "4800000012345");
      await page.getByRole("button", { name: /^Non\b/ }).waitFor();

      await search.fill("tovar 31415");
      await page.getByRole("button", { name: /^Tovar 31415\b/ }).click();
      await page.getByRole("heading", { name: "Savat · 2" }).waitFor();

      await search.fill("");
      await page.getByRole("button", { name: /^Non\b/ }).waitFor();
      // The cashier drags the list to its end.
      await page.locator(".pos-tiles").evaluate((el) => {
        el.scrollTop = el.scrollHeight;
      });
      await page.getByRole("button", { name: /^Tovar 40000\b/ }).click();
      await page.getByRole("heading", { name: "Savat · 3" }).waitFor();
      await drawn();

      await page.keyboard.press("F4");
      await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      assert.deepEqual(sales(server)[0].body.items.map((i) => i.variant_id), ["v-g12345", "v-g31415", "v-g40000"]);
    },
  },
];
