// Browser cases of the till: the shift gate and its dialogs against the fake
// server, and the printer and fiscal dialogs and the offline cashier against a
// fake shell interface.
import assert from "node:assert/strict";
import { chunksWithImports, fakeShell, pairedStatus, scanBurst, scanIntoTheSearchField, waitUntil } from "./harness.mjs";
import { addShift, closeShiftsOf } from "../fake-server/routes/shifts.mjs";
import { signInCashier } from "./till-fixtures.mjs";

const calls = (page, cmd) =>
  page.evaluate((c) => window.__fakeShell.calls.filter((x) => !c || x.cmd === c), cmd);

async function waitFor(cond, what) {
  return waitUntil(cond, what);
}

function status(over = {}) {
  return {
    app_version: "0.2.2", schema_version: 6, paired: false, grant: null, grant_error: null,
    journal: { pending: 0, sending: 0, synced: 0, conflict: 0, oldest_unsynced_ms: null },
    device: null, signed_in: false, sync: null, online: null, last_base_url: null, update: null, ...over,
  };
}

const printers = (printer = "xp58", width = 80) => ({
  printers: [
    { system_name: "xp58", name: "XP-58", driver: "raw", is_default: true, state: "idle", receipt_like: true },
    { system_name: "office", name: "Office Laser", driver: "hpcups", is_default: false, state: "paused", receipt_like: false },
  ],
  settings: { printer, width_mm: width, cut: true, open_drawer: false, auto_print: false },
});

const synced = {
  online: true, sent: 0, synced: 0, conflicts: 0, grant_renewed: false, signed_out: false, update_required: false, error: null,
};

const fiscalStatus = (over = {}) => ({
  settings: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: "FM-1", terminal_id: "T-1" },
  service_online: true,
  drives: [{ FactoryID: "FM-1", ReaderName: "Reader A" }, { FactoryID: "FM-2", ReaderName: null }],
  info: { TerminalID: "T-1", AppletVersion: "3.1", Locked: false }, memory: { ReceiptSeq: 41 },
  ofd_level: "none", failed: 0, pending_server: 0, error: null, ...over,
});


/** A paired shell: the page's requests go through the core to the fake server, the commands to the table. */
async function openTill(page, context, server, answers, modules = []) {
  await signInCashier(context, server, modules);
  await page.addInitScript(fakeShell, {
    proxy: true,
    answers: {
      desktop_status: { ok: status({ ...pairedStatus(), online: true }) }, printers_list: { ok: printers() }, sync_now: { ok: synced }, ...answers,
    },
  });
  await page.goto(server.url + "/pos");
}

const shiftAndDeviceCases = [
  {
    name: "opening a shift sends the register and float, opens the fiscal day and warns when that fails",
    async run({ page, context, server }) {
      closeShiftsOf(server.state, "u-2");
      await openTill(page, context, server, {
        fiscal_status: { ok: fiscalStatus() },
        fiscal_z: { err: { code: "fiscal_unavailable", message: "Fiskal modul javob bermadi" } },
      }, ["fiscal"]);
      await page.getByRole("heading", { name: "Smenani ochish" }).waitFor();
      await page.getByText("Savdoni boshlashdan oldin zaviv va boshlang'ich naqd summani kiriting.").waitFor();
      const float = page.getByLabel("Kassadagi boshlang'ich naqd");
      assert.equal(await float.inputValue(), "0");
      const open = page.getByRole("button", { name: "Smenani ochish" });
      await float.fill("");
      assert.equal(await open.isDisabled(), true, "an emptied float does not parse");
      await float.fill("150 000,50");
      await page.getByRole("combobox", { name: "Zaviv" }).getByText("Kassa 1").waitFor();
      // The warning is a notice that fades: looked for from the click on, however slow the machine.
      const warned = page.getByText("Fiskal modul javob bermadi").waitFor();
      warned.catch(() => {}); // a failure is reported where it is awaited
      await open.click();
      await page.getByRole("button", { name: "Smena № 20" }).waitFor();
      await warned;
      const posts = server.requests("POST", "/api/v1/store/pos/shifts");
      assert.deepEqual(posts.map((r) => r.body), [{ register_id: "r-1", opening_float_amount: 15_000_050 }]);
      assert.deepEqual((await calls(page, "fiscal_z")).map((c) => c.args), [{ open: true }]);
    },
  },
  {
    name: "the server's refusal to open a shift is shown and nothing else happens",
    async run({ page, context, server }) {
      closeShiftsOf(server.state, "u-2");
      server.fault("POST", "/api/v1/store/pos/shifts", 409, { error: { code: "shift_already_open", message: "Sizda ochiq smena bor" } });
      await openTill(page, context, server, {});
      await page.getByRole("button", { name: "Smenani ochish" }).click();
      await page.getByText("Sizda ochiq smena bor").waitFor();
      await page.getByRole("heading", { name: "Smenani ochish" }).waitFor();
      assert.equal((await calls(page, "fiscal_z")).length, 0, "without the fiscal module no Z report is touched");
    },
  },
  {
    name: "a failed refetch of the open shifts keeps the known shift and its cart, and the sale goes on",
    async run({ page, context, server }) {
      const MINE = "/api/v1/store/pos/shifts/mine";
      await page.clock.install();
      await signInCashier(context, server);
      await page.goto(server.url + "/pos");
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      // The list has gone stale when the connection comes back: every shown query is fetched again, and the shifts fail.
      server.fault("GET", MINE, 503, { error: { code: "unavailable", message: "Server band" } });
      const before = server.requests("GET", MINE).length;
      await page.clock.fastForward(31_000);
      await page.evaluate(() => {
        window.dispatchEvent(new Event("offline"));
        window.dispatchEvent(new Event("online"));
      });
      // The first try and its two retries.
      await waitFor(() => server.requests("GET", MINE).length >= before + 3, "the refetch and its retries");
      await page.keyboard.press("F4");
      await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      assert.equal(await page.getByRole("heading", { name: "Smenani ochish" }).count(), 0);
      const sale = server.requests("POST", "/api/v1/store/pos/sales").at(-1).body;
      assert.equal(sale.items.length, 1, "the cart of before the failure was sold");
    },
  },
  {
    name: "a first load of the open shifts that fails shows the form with the error and a retry that finds the shift",
    async run({ page, context, server }) {
      const MINE = "/api/v1/store/pos/shifts/mine";
      server.fault("GET", MINE, 403, { error: { code: "forbidden", message: "Ruxsat yo'q" } });
      await signInCashier(context, server);
      await page.goto(server.url + "/pos");
      await page.getByRole("heading", { name: "Smenani ochish" }).waitFor();
      await page.getByRole("alert").getByText("Ruxsat yo'q").waitFor();
      server.state.faults.clear();
      await page.getByRole("button", { name: "Qayta urinish" }).click();
      await page.getByRole("button", { name: /^Smena № / }).waitFor();
      await page.getByRole("button", { name: /^Non\b/ }).waitFor();
      assert.equal(server.requests("POST", "/api/v1/store/pos/shifts").length, 0);
    },
  },
  {
    name: "closing counts the cash, needs a note for a tiyin off, closes the fiscal day and shows the Z report",
    async run({ page, context, server }) {
      await openTill(page, context, server, {
        fiscal_status: { ok: fiscalStatus() },
        fiscal_z: { ok: null },
      }, ["fiscal"]);
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Smenani yopish" }).click();
      const dialog = page.getByRole("dialog", { name: "Smenani yopish" });
      await dialog.getByText("Kassada bo'lishi kerak: 10\u00a0000\u00a0so'm").waitFor();
      const close = dialog.getByRole("button", { name: "Smenani yopish" });
      await dialog.getByLabel("Sanalgan naqd").fill("10000,01");
      await dialog.getByText("Farq: +0,01\u00a0so'm").waitFor();
      assert.equal(await close.isDisabled(), true, "a difference needs its reason");
      // The note says why the button is off, and Enter on the count leads to it instead of doing nothing.
      const note = dialog.getByLabel("Izoh (farq sababi)");
      const why = dialog.getByText("Farq bor: sababini yozing, izohsiz smena yopilmaydi");
      await why.waitFor();
      assert.equal(await note.getAttribute("aria-describedby"), await why.getAttribute("id"));
      await dialog.getByLabel("Sanalgan naqd").press("Enter");
      await waitFor(() => note.evaluate((el) => el === document.activeElement), "Enter leading to the note");
      await note.fill("qaytimdan ortdi");
      await why.waitFor({ state: "detached" });
      await dialog.getByLabel("Sanalgan naqd").fill("10000");
      await dialog.getByText("Farq yo'q").waitFor();
      await dialog.getByLabel("Izoh", { exact: true }).fill("");
      assert.equal(await close.isDisabled(), false, "no difference, no note needed");
      await dialog.getByLabel("Sanalgan naqd").fill("9999,99");
      await dialog.getByLabel("Izoh (farq sababi)").fill("tanga yetmadi");
      await close.click();
      const done = page.getByRole("dialog", { name: "Smena yopildi" });
      await done.getByText("Z-hisobot", { exact: true }).waitFor();
      await done.getByText("№ 12 · Z-hisobot (yopilgan)").waitFor();
      await done.getByText("-0,01\u00a0so'm").waitFor();
      await done.getByText("Izoh: tanga yetmadi").waitFor();
      // Only the press after the note was written closed the shift.
      assert.deepEqual(server.requests("POST", "/api/v1/store/pos/shifts/s-1/close").map((r) => r.body), [
        { counted_cash_amount: 999_999, note: "tanga yetmadi" },
      ]);
      assert.deepEqual((await calls(page, "fiscal_z")).map((c) => c.args), [{ open: false }]);
      await done.getByRole("button", { name: "Tayyor" }).click();
      await page.getByRole("heading", { name: "Smenani ochish" }).waitFor();
    },
  },
  {
    name: "a cash movement sent again after a dropped connection carries the same key and books once",
    async run({ page, context, server }) {
      const shift = server.state.pos.shifts.find((s) => s.id === "s-1");
      // Chromium retries a dropped connection itself: it stays down until the first try has failed.
      server.fault("POST", `/api/v1/store/pos/shifts/${shift.id}/cash-movements`, 0, null, -1);
      // In an ordinary browser: inside the shell a lost connection hands the till to the offline cashier.
      await signInCashier(context, server);
      await page.goto(server.url + "/pos");
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Kassaga pul kiritish / chiqarish" }).click();
      const dialog = page.getByRole("dialog", { name: "Zaviv harakati" });
      const save = dialog.getByRole("button", { name: "Saqlash" });
      await dialog.getByLabel("Summa").fill("50 000");
      assert.equal(await save.isDisabled(), true, "a reason is required");
      await dialog.getByLabel("Sabab").fill("inkassatsiya");
      await save.click();
      await dialog.getByText("Server bilan aloqa yo'q", { exact: false }).waitFor();
      server.state.faults.clear();
      await save.click();
      await dialog.waitFor({ state: "detached" });
      const sent = server.requests("POST", `/api/v1/store/pos/shifts/${shift.id}/cash-movements`);
      assert.ok(sent.length >= 2);
      assert.deepEqual(sent.at(-1).body, { type: "cash_out", amount: 5_000_000, reason: "inkassatsiya" });
      assert.ok(sent[0].headers["idempotency-key"]);
      assert.equal(new Set(sent.map((r) => r.headers["idempotency-key"])).size, 1);
      assert.equal(shift.cash.cash_out_amount, 5_000_000);
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "X-hisobot" }).click();
      const x = page.getByRole("dialog", { name: "Smena hisoboti" });
      await x.getByText("№ 12 · X-hisobot (ochiq)").waitFor();
      await x.getByText("Karta (1)").waitFor();
      assert.equal(await x.getByText("Sanaldi").count(), 0, "an open shift has no count");
    },
  },
  {
    name: "the close dialog cannot be dismissed while its request runs, and shows the Z report it brings",
    async run({ page, context, server }) {
      // The server holds the close until the case has tried to dismiss the dialog.
      let release;
      const held = new Promise((r) => (release = r));
      let arrived = false;
      await page.route("**/api/v1/store/pos/shifts/s-1/close", async (route) => {
        arrived = true;
        await held;
        await route.continue();
      });
      await openTill(page, context, server, {});
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Smenani yopish" }).click();
      const dialog = page.getByRole("dialog", { name: "Smenani yopish" });
      await dialog.getByText("Kassada bo'lishi kerak: 10\u00a0000\u00a0so'm").waitFor();
      await dialog.getByLabel("Sanalgan naqd").fill("10000");
      await dialog.getByRole("button", { name: "Smenani yopish" }).click();
      await waitFor(() => arrived, "the close request sent");
      assert.equal(await dialog.getByRole("button", { name: "Yopish", exact: true }).count(), 0, "no close button while it runs");
      await page.keyboard.press("Escape");
      await page.mouse.click(3, 3);
      release();
      const done = page.getByRole("dialog", { name: "Smena yopildi" });
      await done.getByText("№ 12 · Z-hisobot (yopilgan)").waitFor();
      await done.getByRole("button", { name: "Tayyor" }).click();
      await page.getByRole("heading", { name: "Smenani ochish" }).waitFor();
      assert.equal(server.requests("POST", "/api/v1/store/pos/shifts/s-1/close").length, 1);
    },
  },
  {
    name: "a shift report that cannot be loaded says so: the X report offers a retry, closing waits for a loaded report",
    async run({ page, context, server }) {
      const reportPath = "/api/v1/store/pos/shifts/s-1";
      const failing = () => server.fault("GET", reportPath, 500, { error: { code: "internal_error", message: "Ichki xato" } });
      await openTill(page, context, server, {});
      failing();
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "X-hisobot" }).click();
      const x = page.getByRole("dialog", { name: "Smena hisoboti" });
      await x.getByRole("alert").waitFor();
      assert.equal(await x.getByText("Yuklanmoqda…").count(), 0);
      server.state.faults.clear();
      await x.getByRole("button", { name: "Qayta urinish" }).click();
      await x.getByText("№ 12 · X-hisobot (ochiq)").waitFor();
      await page.keyboard.press("Escape");
      await x.waitFor({ state: "detached" });
      // The report is in the cache now; the close dialog reads it afresh, and that read fails.
      failing();
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Smenani yopish" }).click();
      const dialog = page.getByRole("dialog", { name: "Smenani yopish" });
      await dialog.getByText("Smena hisobotini yuklab bo'lmadi. Qayta oching.").waitFor();
      await dialog.getByLabel("Sanalgan naqd").fill("10000");
      assert.equal(await dialog.getByText("Farq yo'q").count(), 0, "no difference against a report that did not load");
      assert.equal(await dialog.getByRole("button", { name: "Smenani yopish" }).isDisabled(), true);
      assert.equal(server.requests("POST", "/api/v1/store/pos/shifts/s-1/close").length, 0);
    },
  },
  {
    name: "the shift of the chosen branch is the till's, and a cashier without rights sees only the X report",
    async run({ page, context, server }) {
      const u = server.state.users["kassir@nonvoy.uz"];
      const branches = [...u.me.branches, { id: "b-2", name: "Chilonzor", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false }];
      u.me = { ...u.me, branches, permissions: ["pos.sell"] };
      closeShiftsOf(server.state, "u-2");
      addShift(server.state, { branch_id: "b-1" });
      addShift(server.state, { branch_id: "b-2" });
      await page.addInitScript(() => localStorage.setItem("pelvarok.branch.t-1", "b-2"));
      await openTill(page, context, server, {});
      await page.getByRole("button", { name: "Smena № 21" }).click();
      // The menu draws all its items at once, a moment after the click.
      await page.getByRole("menu").getByRole("menuitem").first().waitFor();
      const items = await page.getByRole("menuitem").allTextContents();
      assert.deepEqual(items, ["X-hisobot"]);
    },
  },
  {
    name: "the printer dialog saves the shown settings before the test receipt and saves with Saqlash",
    async run({ page, context, server }) {
      await openTill(page, context, server, {
        printer_settings_save: { ok: null },
        print_test: { ok: null },
      });
      const button = page.getByRole("button", { name: "Printer", exact: true });
      await button.waitFor();
      assert.equal(await button.getAttribute("title"), "Chek printeri: xp58");
      await button.click();
      const dialog = page.getByRole("dialog", { name: "Chek printeri" });
      await dialog.getByText("tayyor").waitFor();
      await dialog.getByLabel("58 mm").check();
      await dialog.getByRole("button", { name: "Sinov cheki" }).click();
      await page.getByText("Sinov cheki printerga yuborildi").waitFor();
      const seq = (await calls(page)).filter((c) => ["printer_settings_save", "print_test"].includes(c.cmd));
      assert.deepEqual(seq, [
        { cmd: "printer_settings_save", args: { settings: { printer: "xp58", width_mm: 58, cut: true, open_drawer: false, auto_print: false } } },
        { cmd: "print_test", args: {} },
      ]);
      await dialog.getByRole("switch", { name: "Har savdodan keyin chekni avtomatik chiqarish" }).click();
      await dialog.getByRole("button", { name: "Saqlash" }).click();
      await page.getByText("Printer sozlamalari saqlandi").waitFor();
      await dialog.waitFor({ state: "detached" });
      const saves = await calls(page, "printer_settings_save");
      assert.deepEqual(saves[1].args.settings, { printer: "xp58", width_mm: 58, cut: true, open_drawer: false, auto_print: true });
    },
  },
  {
    name: "a stored printer that is gone is marked missing and the browser's print disables the test",
    async run({ page, context, server }) {
      await openTill(page, context, server, {
        printers_list: { ok: printers("removed-printer") },
        printer_settings_save: { ok: null },
      });
      const button = page.getByRole("button", { name: "printer topilmadi" });
      await button.click();
      const dialog = page.getByRole("dialog", { name: "Chek printeri" });
      await dialog.getByRole("combobox").click();
      // The select's list comes with its code, which loads after the dialog is drawn.
      await page.getByRole("option").first().waitFor();
      const options = await page.getByRole("option").allTextContents();
      assert.deepEqual(options, [
        "Brauzer orqali (chop etish oynasi)",
        "XP-58 · chek printeri · standart",
        "Office Laser",
        "removed-printer · printer topilmadi",
      ]);
      await page.getByRole("option", { name: "Office Laser" }).click();
      await dialog.getByText("Bu chek printeriga o'xshamaydi.", { exact: false }).waitFor();
      await dialog.getByRole("combobox").click();
      await page.getByRole("option", { name: "Brauzer orqali (chop etish oynasi)" }).click();
      assert.equal(await dialog.getByRole("button", { name: "Sinov cheki" }).isDisabled(), true);
      await dialog.getByRole("button", { name: "Saqlash" }).click();
      await dialog.waitFor({ state: "detached" });
      assert.equal((await calls(page, "printer_settings_save"))[0].args.settings.printer, null);
    },
  },
  {
    name: "the fiscal button warns, its dialog saves only a change and a new drive clears the terminal",
    async run({ page, context, server }) {
      await openTill(page, context, server, {
        fiscal_status: { ok: fiscalStatus({ ofd_level: "warning" }) },
        fiscal_list: {
          ok: [{
            doc_key: "sale:o-9", operation: "sale", order_id: "o-9", client_sale_id: null, return_id: null,
            total_amount: 1_250_000, status: "failed", error: "Modul band", attempts: 2, terminal_id: null,
            receipt_seq: null, fiscal_time: null, fiscal_sign: null, qr_url: null, server_synced: false,
            server_error: null, created_at_ms: 1,
          }],
        },
        fiscal_settings_save: { ok: null },
        fiscal_retry: { err: { code: "fiscal_error", message: "Modul xato qaytardi" } },
      }, ["fiscal"]);
      const button = page.getByRole("button", { name: "Fiskal", exact: true });
      await waitFor(async () => (await button.getAttribute("data-tone")) === "warning", "the warning colour");
      const st = (await calls(page, "fiscal_status"))[0].args;
      assert.match(st.now_local, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
      await button.click();
      const dialog = page.getByRole("dialog", { name: "Fiskal modul" });
      await dialog.getByText("FiscalDriveService ishlayapti").waitFor();
      await dialog.getByText("Fiskal modulda 24 soatdan ortiq OFDga yuborilmagan chek bor. Internetni tekshiring.").waitFor();
      await dialog.getByText("Terminal: T-1 · applet 3.1 · oxirgi chek №41").waitFor();
      await dialog.getByText("O'tmagan cheklar: 1").waitFor();
      await dialog.getByText("Savdo · 12\u00a0500\u00a0so'm").waitFor();
      await dialog.getByRole("button", { name: "Qayta urinish" }).click();
      await page.getByText("Modul xato qaytardi").waitFor();
      const save = dialog.getByRole("button", { name: "Saqlash" });
      assert.equal(await save.isDisabled(), true, "nothing changed yet");
      await dialog.getByRole("combobox").click();
      await page.getByRole("option", { name: "FM-2" }).click();
      await save.click();
      await page.getByText("Fiskal sozlamalar saqlandi").waitFor();
      assert.deepEqual((await calls(page, "fiscal_settings_save")).map((c) => c.args), [
        { settings: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: "FM-2", terminal_id: null } },
      ]);
      assert.deepEqual((await calls(page, "fiscal_retry")).map((c) => c.args), [{ doc_key: "sale:o-9" }]);
      await waitFor(async () => await save.isDisabled(), "the draft dropped after saving");
    },
  },
];

// The offline cashier: a paired till whose server requests go through api_fetch.
const device = {
  base_url: "https://dokon.pelvarok.uz", device_id: "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d", tenant_id: "t-1",
  tenant_slug: "nonvoy", tenant_name: "Nonvoy do'koni", branch_id: "b-2", register_id: "r-1",
  register_name: "Kassa 1", paired_at_ms: 1700000000000,
};
const me = {
  tenant: { id: "t-1", name: "Nonvoy do'koni", timezone: "Asia/Tashkent", currency: "UZS" },
  user: { id: "u-2", display_name: "Malika" }, roles: ["cashier"], permissions: ["pos.sell"], modules: [],
  branches: [
    { id: "b-1", name: "Markaz", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false },
    { id: "b-2", name: "Chilonzor", address: "Bunyodkor 5", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false },
  ],
  must_change_password: false,
};
const HOUR = 3_600_000;
const offlineStatus = (over = {}) =>
  status({
    paired: true, device, signed_in: true,
    grant: { grant_id: "g-1", state: "active", shift_id: "sh-1", offline_until_ms: Date.now() + 30 * HOUR },
    ...over,
  });
const catalog = [
  { variant_id: "v-non", product_id: "p-non", product_name: "Non", variant_name: "", sku: "NON", barcode: "4780000000011",
    unit: "pcs", price_amount: 400_000, allow_fractional: false, track_stock: true, quota_left: 3000 },
  { variant_id: "v-sut", product_id: "p-sut", product_name: "Sut", variant_name: "1 litr", sku: null, barcode: "4780000000028",
    unit: "l", price_amount: 1_200_000, allow_fractional: false, track_stock: false, quota_left: null },
  { variant_id: "v-tuz", product_id: "p-tuz", product_name: "Tuz", variant_name: "", sku: null, barcode: "4780000000035",
    unit: "pcs", price_amount: 300_000, allow_fractional: false, track_stock: true, quota_left: null },
];
const reply = (body) => ({ ok: { status: 200, content_type: "application/json", body: JSON.stringify(body), total_count: null } });
const networkError = { err: { code: "network_error", message: "Server bilan aloqa yo'q" } };
const recorded = (seq, over = {}) => ({
  client_sale_id: "x", device_seq: seq, status: "pending", total_amount: 2_000_000, sold_at_ms: Date.UTC(2026, 11, 14, 6, 30),
  replayed: false,
  lines: [
    { line_no: 1, variant_id: "v-non", product_name: "Non", variant_name: "", unit: "pcs", unit_price_amount: 400_000, qty: 2000,
      line_total_amount: 800_000 },
    { line_no: 2, variant_id: "v-sut", product_name: "Sut", variant_name: "1 litr", unit: "l", unit_price_amount: 1_200_000,
      qty: 1000, line_total_amount: 1_200_000 },
  ],
  payments: [{ method: "cash", amount: 2_000_000, tendered_amount: 2_500_000, change_amount: 500_000 }],
  ...over,
});

export async function openOffline(page, server, answers) {
  await page.addInitScript(fakeShell, {
    answers: {
      desktop_status: { ok: offlineStatus() }, cached_me: { ok: me }, api_fetch: networkError,
      offline_catalog: { ok: catalog }, printers_list: { ok: printers(null) }, ...answers,
    },
  });
  await page.goto(server.url + "/pos");
  await page.getByText("Offline rejim").waitFor();
}

async function fillCartAndPay(page, tendered = "25000") {
  await page.getByRole("button", { name: /^Non/ }).click();
  await page.getByRole("button", { name: /^Non/ }).click();
  await page.keyboard.press("F2");
  await page.getByLabel("Mahsulot qidirish").fill("sut");
  await page.keyboard.press("Enter");
  assert.equal(await page.getByLabel("Mahsulot qidirish").inputValue(), "");
  await page.keyboard.press("F4");
  const pay = page.getByRole("dialog", { name: "To'lov" });
  await pay.getByLabel("Mijoz bergan summa").fill(tendered);
  await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
  return pay;
}

const records = async (page) => (await calls(page, "journal_record_sale")).map((c) => c.args.input);

const posCatalog = {
  categories: [],
  products: [{ id: "p-non", name: "Non", category_id: null, unit: "pcs", allow_fractional: false, track_stock: false,
    modifier_group_ids: [], variants: [{ id: "v-non", name: "", price_amount: 400_000, barcode: null, sku: null, available_qty: 0 }] }],
  modifier_groups: [],
};

/** The online till of shift 5 in a fake shell whose server is lost when a sale is sent. */
async function openTillThatLosesTheSale(page, server) {
  await page.addInitScript(fakeShell, {
    answers: {
      desktop_status: { ok: offlineStatus() }, cached_me: { ok: me }, offline_catalog: { ok: catalog },
      printers_list: { ok: printers(null) }, sync_now: { ok: synced },
      api_fetch: {
        byPath: {
          "/api/v1/store/pos/shifts/mine": reply([{ id: "sh-1", branch_id: "b-1", number: 5 }]),
          "/api/v1/store/pos/catalog?branch_id=b-1": reply(posCatalog),
          "/api/v1/store/pos/sales": networkError,
        },
        ...reply(me),
      },
    },
  });
  await page.goto(server.url + "/pos");
  await page.getByRole("button", { name: "Smena № 5" }).waitFor();
  // The network goes with the sale: the read that tells a lost reply from a shop gone is lost too.
  await page.evaluate((lost) => {
    window.__fakeShell.answers.api_fetch.byPath["/api/v1/me"] = lost;
  }, networkError);
}

/** One loaf in the cart, paid in cash. */
async function payOneLoaf(page) {
  await page.getByRole("button", { name: /^Non/ }).first().click();
  await page.keyboard.press("F4");
  await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
}

export const offlineCases = [
  {
    name: "a lost connection shows the offline cashier at once: its code was taken in while the till was online",
    async run({ page, server }) {
      await openTillThatLosesTheSale(page, server);
      const code = chunksWithImports(["OfflinePos"]);
      await waitFor(
        () => page.evaluate((files) => {
          const fetched = new Set(performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname));
          return files.every((f) => fetched.has(f));
        }, code),
        "the offline cashier's code taken in",
      );
      // The same modules imported here settle only once the page's own import of them has run.
      await page.evaluate((files) => Promise.all(files.map((f) => import(f))).then(() => true), code);
      await page.evaluate(() => {
        window.__loadingShown = false;
        const seen = () => [...document.querySelectorAll("p.centered-text")].some((p) => p.textContent === "Yuklanmoqda…");
        new MutationObserver(() => {
          if (seen()) window.__loadingShown = true;
        }).observe(document.body, { childList: true, subtree: true, characterData: true });
      });
      await payOneLoaf(page);
      await page.getByText("Offline rejim").waitFor();
      await page.getByRole("button", { name: /^Non/ }).first().waitFor();
      assert.equal(await page.evaluate(() => window.__loadingShown), false, "the loading line showed while offline came");
    },
  },
  {
    name: "an online sale left unanswered by a lost connection is announced offline and keeps its key back online",
    async run({ page, server }) {
      await openTillThatLosesTheSale(page, server);
      await payOneLoaf(page);
      await page.getByText("Offline rejim").waitFor();
      await page.getByText("to'langan savdoga server hali javob bermadi. Kassa uni o'zi yakunlamoqda…", { exact: false }).waitFor();
      await page.evaluate((ok) => {
        delete window.__fakeShell.answers.api_fetch.byPath["/api/v1/me"];
        window.__fakeShell.answers.api_fetch.byPath["/api/v1/store/pos/sales"] = ok;
      }, reply({ receipt: { id: "rc-1", kind: "sale", order_id: "o-1", printed_count: 0, payload: { kind: "sale", document_number: 1 } } }));
      await waitFor(() => page.evaluate(() => window.__fakeShell.listeners("desktop://sync") > 0), "the sync listener");
      await page.evaluate((o) => window.__fakeShell.emit("desktop://sync", o), synced);
      await page.getByRole("button", { name: "Smena № 5" }).waitFor();
      // Back online, the till completes the unanswered sale by itself, before any press: its receipt on the idle till.
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      const sales = (await calls(page, "api_fetch")).filter((c) => c.args.path === "/api/v1/store/pos/sales");
      assert.equal(sales.length, 2);
      assert.equal(sales[0].args.body, sales[1].args.body);
      assert.deepEqual(sales[1].args.headers, sales[0].args.headers);
      assert.equal(sales[0].args.headers[0][0], "idempotency-key");
    },
  },
  {
    name: "a network_error switches the till to the offline cashier and a reachable server brings the online one back",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: offlineStatus() }, cached_me: { ok: me }, offline_catalog: { ok: catalog },
          printers_list: { ok: printers(null) }, sync_now: { ok: synced },
          api_fetch: { byPath: { "/api/v1/store/pos/shifts/mine": reply([]), "/api/v1/store/registers": reply([
            { id: "r-1", name: "Kassa 1", branch_id: "b-1", is_active: true },
          ]) }, ...reply(me) },
        },
      });
      await page.goto(server.url + "/pos");
      await page.getByRole("heading", { name: "Smenani ochish" }).waitFor();
      await page.evaluate(() => { window.__fakeShell.answers.api_fetch = { err: { code: "network_error", message: "Server bilan aloqa yo'q" } }; });
      await page.getByRole("button", { name: "Smenani ochish" }).click();
      await page.getByText("Offline rejim").waitFor();
      await page.getByText("Internet yo'q — savdolar kompyuterda saqlanadi va internet qaytganda avtomatik yuboriladi.").waitFor();
      await page.getByText("Offline ruxsat: 1 kun qoldi").waitFor();
      await page.getByRole("button", { name: /^Non/ }).click();
      await page.evaluate(([shifts, session]) => {
        window.__fakeShell.answers.api_fetch = { byPath: { "/api/v1/store/pos/shifts/mine": shifts }, ...session };
      }, [reply([{ id: "sh-1", branch_id: "b-2", number: 5 }]), reply(me)]);
      await waitFor(() => page.evaluate(() => window.__fakeShell.listeners("desktop://sync") > 0), "the sync listener");
      await page.evaluate(() =>
        window.__fakeShell.emit("desktop://sync", {
          online: true, sent: 0, synced: 0, conflicts: 0, grant_renewed: false, signed_out: false,
          update_required: false, error: null,
        }),
      );
      await page.getByRole("button", { name: "Smena № 5" }).waitFor();
      assert.equal(await page.getByText("Offline rejim").count(), 0);
    },
  },
  {
    name: "an offline sale records the exact input, shows the local receipt and prints it once with auto print",
    async run({ page, server }) {
      await openOffline(page, server, {
        journal_record_sale: { ok: recorded(17) },
        printers_list: { ok: { ...printers("xp58"), settings: { ...printers("xp58").settings, auto_print: true } } },
        print_document: { ok: null },
      });
      await page.getByText("offline: 3\u00a0dona").waitFor();
      assert.equal(await page.getByRole("button", { name: /^Tuz/ }).isDisabled(), true, "no quota for a tracked item");
      await fillCartAndPay(page);
      const receipt = page.getByRole("dialog", { name: "Offline savdo № 17" });
      await receipt.getByText("Chilonzor").waitFor();
      await receipt.getByText("Ichki chek · fiskal chek emas").waitFor();
      await page.getByText("Savdo kompyuterda saqlandi").waitFor();
      const [input] = await records(page);
      assert.match(input.client_sale_id, /^[0-9a-f-]{36}$/);
      assert.deepEqual(JSON.stringify({ ...input, client_sale_id: "id" }), JSON.stringify({
        client_sale_id: "id", expected_total_amount: 2_000_000,
        lines: [{ variant_id: "v-non", qty: 2000 }, { variant_id: "v-sut", qty: 1000 }],
        payments: [{ method: "cash", amount: 2_000_000, tendered_amount: 2_500_000 }],
      }));
      await waitFor(async () => (await calls(page, "print_document")).length === 1, "the automatic print");
      const printed = (await calls(page, "print_document"))[0].args;
      assert.equal(printed.cash_sale, true);
      assert.ok(printed.doc.lines.some((l) => l.kind === "center" && l.text === "CHEK № 17"));
      assert.ok(!printed.doc.lines.some((l) => l.kind === "center" && /NUSXA/.test(l.text)), "no copy line");
      await receipt.getByRole("button", { name: "Yangi savdo" }).click();
      await receipt.waitFor({ state: "detached" });
      // The two loaves sold come off the quota of three, taken from the recorded lines: the catalog is not read again.
      await page.getByRole("button", { name: /^Non/ }).getByText("offline: 1\u00a0dona").waitFor();
      assert.equal((await calls(page, "offline_catalog")).length, 1);
      assert.equal((await calls(page, "print_document")).length, 1);
    },
  },
  {
    name: "an offline receipt printed by itself offers a copy; one printed by hand first is not printed again by itself",
    async run({ page, server }) {
      await openOffline(page, server, {
        printers_list: { ok: { ...printers("xp58"), settings: { ...printers("xp58").settings, auto_print: true } } },
        print_document: { ok: null },
      });
      // Each sale gets its own id and number; the printer settings wait while the case holds them.
      await page.evaluate((sale) => {
        window.__seq = 16;
        window.__settings = [];
        window.__fakeShell.route = (cmd, args) => {
          if (cmd === "journal_record_sale") {
            return { ok: { ...sale, client_sale_id: args.input.client_sale_id, device_seq: ++window.__seq } };
          }
          if (cmd === "printers_list" && window.__holdSettings) {
            return { ok: new Promise((r) => window.__settings.push(() => r(window.__fakeShell.answers.printers_list.ok))) };
          }
          return null;
        };
      }, recorded(0));
      const hold = () => page.evaluate(() => (window.__holdSettings = true));
      const askedFor = () => waitFor(() => page.evaluate(() => window.__settings.length === 1), "the settings asked for");
      const answer = () =>
        page.evaluate(() => {
          window.__holdSettings = false;
          for (const go of window.__settings.splice(0)) go();
        });
      const printed = async () =>
        (await calls(page, "print_document")).map((c) => c.args.doc.lines.find((l) => /^CHEK № /.test(l.text ?? "")).text);

      await hold();
      await fillCartAndPay(page);
      let receipt = page.getByRole("dialog", { name: "Offline savdo № 17" });
      await receipt.getByRole("button", { name: "Chop etish", exact: true }).waitFor();
      await askedFor();
      await answer();
      await waitFor(async () => (await printed()).length === 1, "the automatic print");
      await receipt.getByRole("button", { name: "Qayta chop etish" }).waitFor();
      await receipt.getByRole("button", { name: "Yangi savdo" }).click();
      await receipt.waitFor({ state: "detached" });

      await hold();
      await fillCartAndPay(page);
      receipt = page.getByRole("dialog", { name: "Offline savdo № 18" });
      await askedFor();
      await page.evaluate(() => (window.__holdSettings = false));
      await receipt.getByRole("button", { name: "Chop etish", exact: true }).click();
      await receipt.getByRole("button", { name: "Qayta chop etish" }).waitFor();
      await waitFor(async () => (await printed()).length === 2, "the print by hand");
      await answer();
      // The automatic print acts on the settings' answer and a shell command's turn; both have come by the next timer.
      await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
      await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
      assert.deepEqual(await printed(), ["CHEK № 17", "CHEK № 18"], "no second paper of its own");
      await receipt.getByRole("button", { name: "Qayta chop etish" }).click();
      await waitFor(async () => (await printed()).length === 3, "the copy asked for");
      assert.deepEqual(await printed(), ["CHEK № 17", "CHEK № 18", "CHEK № 18"]);
    },
  },
  {
    name: "a storage_error keeps the sale id for the retry after checking the journal; any other error drops it",
    async run({ page, server }) {
      await openOffline(page, server, {
        journal_record_sale: { err: { code: "storage_error", message: "Ma'lumotlarni saqlab bo'lmadi" } },
        journal_list: { ok: [] },
      });
      const pay = await fillCartAndPay(page);
      await pay.getByText("Ma'lumotlarni saqlab bo'lmadi").waitFor();
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await waitFor(async () => (await records(page)).length === 2, "the retry");
      await page.evaluate(() => {
        window.__fakeShell.answers.journal_record_sale = { err: { code: "total_changed", message: "Narx o'zgargan. Savatni qayta tekshiring" } };
      });
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await pay.getByText("Narx o'zgargan. Savatni qayta tekshiring").waitFor();
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await waitFor(async () => (await records(page)).length === 4, "the attempt after the refusal");
      const ids = (await records(page)).map((i) => i.client_sale_id);
      assert.equal(ids[0], ids[1], "a storage failure keeps the id");
      assert.equal(ids[1], ids[2], "still the kept id");
      assert.notEqual(ids[2], ids[3], "a refusal makes the next attempt a new sale");
      assert.equal((await calls(page, "journal_list")).length, 2, "each retry of a kept id looks in the journal first");
    },
  },
  {
    name: "a sale stored despite its storage_error is answered from the journal, not recorded under a new id",
    async run({ page, server }) {
      await openOffline(page, server, {
        journal_record_sale: { err: { code: "storage_error", message: "Ma'lumotlarni saqlab bo'lmadi" } },
      });
      const pay = await fillCartAndPay(page);
      await pay.getByText("Ma'lumotlarni saqlab bo'lmadi").waitFor();
      const first = (await records(page))[0];
      await page.evaluate(([id, sale]) => {
        window.__fakeShell.answers.journal_list = { ok: [{ client_sale_id: id, device_seq: 17, status: "pending",
          total_amount: 2_000_000, sold_at_ms: 1, attempts: 0, last_error: null, conflict_code: null,
          conflict_message: null, server_order_number: null }] };
        window.__fakeShell.answers.journal_record_sale = { ok: { ...sale, client_sale_id: id, replayed: true } };
      }, [first.client_sale_id, recorded(17)]);
      await pay.getByRole("radio", { name: "Aralash" }).click();
      await pay.getByLabel("Naqd qismi").fill("10000");
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByRole("dialog", { name: "Offline savdo № 17" }).waitFor();
      const [a, b] = await records(page);
      assert.deepEqual(b, a, "the stored sale is sent again as it was, whatever the dialog now says");
    },
  },
  {
    name: "a sale stored despite its storage_error, then grown by an item, shows the stored receipt and leaves the item to sell",
    async run({ page, server }) {
      await openOffline(page, server, {
        journal_record_sale: { err: { code: "storage_error", message: "Ma'lumotlarni saqlab bo'lmadi" } },
      });
      const pay = await fillCartAndPay(page);
      await pay.getByText("Ma'lumotlarni saqlab bo'lmadi").waitFor();
      const first = (await records(page))[0];
      // The journal holds that first attempt after all; the core answers its id only with its own input.
      await page.evaluate(([id, input, sale]) => {
        window.__fakeShell.answers.journal_list = { ok: [{ client_sale_id: id, device_seq: 17, status: "pending",
          total_amount: 2_000_000, sold_at_ms: 1, attempts: 0, last_error: null, conflict_code: null,
          conflict_message: null, server_order_number: null }] };
        window.__fakeShell.route = (cmd, args) => {
          if (cmd !== "journal_record_sale") return null;
          if (args.input.client_sale_id !== id) {
            return { ok: { ...sale, client_sale_id: args.input.client_sale_id, device_seq: 18, total_amount: 1_200_000,
              lines: [sale.lines[1]], payments: [{ method: "card", amount: 1_200_000, tendered_amount: null, change_amount: null }] } };
          }
          if (JSON.stringify(args.input) !== JSON.stringify(input)) {
            return { err: { code: "client_sale_id_reused", message: "Bu savdo boshqa tarkib bilan saqlangan" } };
          }
          return { ok: { ...sale, client_sale_id: id, replayed: true } };
        };
      }, [first.client_sale_id, first, recorded(17)]);
      await page.keyboard.press("Escape");
      await pay.waitFor({ state: "detached" });
      await page.getByRole("button", { name: /^Sut/ }).click();
      await page.keyboard.press("F4");
      await pay.getByLabel("Mijoz bergan summa").fill("40000");
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      const receipt = page.getByRole("dialog", { name: "Offline savdo № 17" });
      await receipt.getByText("Oldingi urinishdagi savdo kompyuterda saqlangan ekan", { exact: false }).waitFor();
      await receipt.getByText("Undan keyin qo'shilganlar savatda qoldi", { exact: false }).waitFor();
      assert.deepEqual((await records(page))[1], first, "the stored sale is asked for as it was");
      assert.equal(await page.getByText("Savdo kompyuterda saqlandi", { exact: true }).count(), 0, "no success for the cart on screen");
      // Enter goes on to the next sale; the added litre of milk is what is left to sell.
      await waitFor(() => page.evaluate(() => document.activeElement?.textContent === "Yangi savdo"), "the focus on the next sale");
      await page.keyboard.press("Enter");
      await receipt.waitFor({ state: "detached" });
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await page.keyboard.press("F4");
      await pay.getByRole("radio", { name: "Karta" }).click();
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByRole("dialog", { name: "Offline savdo № 18" }).waitFor();
      const third = (await records(page))[2];
      assert.notEqual(third.client_sale_id, first.client_sale_id);
      assert.deepEqual(third.lines, [{ variant_id: "v-sut", qty: 1000 }]);
      assert.equal(third.expected_total_amount, 1_200_000);
    },
  },
  {
    name: "without a shift opened online paying is blocked, and the journal shows its counts and syncs on request",
    async run({ page, server }) {
      await openOffline(page, server, {
        desktop_status: { ok: offlineStatus({
          grant: { grant_id: "g-1", state: "active", shift_id: "", offline_until_ms: Date.now() + 59 * 60_000 },
          journal: { pending: 2, sending: 1, synced: 4, conflict: 0, oldest_unsynced_ms: Date.UTC(2026, 11, 14, 5, 0) },
          sync: { last_attempt_ms: 1, last_success_ms: null, last_grant_ms: null, last_error: "Server javob bermadi" },
        }) },
        journal_list: { ok: [{ client_sale_id: "c-1", device_seq: 3, status: "conflict", total_amount: 400_000,
          sold_at_ms: Date.UTC(2026, 11, 14, 5, 0), attempts: 2, last_error: null, conflict_code: "unknown_variant",
          conflict_message: null, server_order_number: null }] },
        sync_now: { ok: { online: false, sent: 0, synced: 0, conflicts: 0, grant_renewed: false, signed_out: false,
          update_required: false, error: "Server javob bermadi" } },
        journal_record_sale: { err: { code: "no_shift", message: "Offline savdo uchun smena yo'q" } },
      });
      await page.getByText("Offline savdo uchun smena internet bilan ochilgan bo'lishi kerak. Internetga ulaning.").waitFor();
      await page.getByText("Offline ruxsat: 0 soat qoldi").waitFor();
      await page.getByRole("button", { name: /^Non/ }).click();
      assert.equal(await page.getByRole("button", { name: "To'lov (F4)" }).isDisabled(), true);
      await page.keyboard.press("F4");
      await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByText("Offline savdo uchun smena yo'q").waitFor();
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "3 ta yuborilmagan" }).click();
      const j = page.getByRole("dialog", { name: "Zaviv jurnali" });
      await j.getByText("Hali sinxronlanmagan · Server javob bermadi").waitFor();
      await j.getByText("unknown_variant").waitFor();
      await j.getByText("Konflikt", { exact: true }).waitFor();
      await j.getByRole("button", { name: "Hozir sinxronlash" }).click();
      await waitFor(async () => (await calls(page, "journal_list")).length === 2, "the journal fetched after syncing");
      assert.equal((await calls(page, "sync_now")).length, 1);
    },
  },
  {
    name: "the journal dialog reads the journal afresh each time it opens",
    async run({ page, server }) {
      const entry = (seq, status) => ({ client_sale_id: `c-${seq}`, device_seq: seq, status, total_amount: 400_000,
        sold_at_ms: Date.UTC(2026, 11, 14, 5, 0), attempts: 0, last_error: null, conflict_code: null,
        conflict_message: null, server_order_number: null });
      await openOffline(page, server, { journal_list: { ok: [entry(3, "pending")] } });
      const open = async () => {
        await page.getByRole("button", { name: /Jurnal|yuborilmagan/ }).click();
        return page.getByRole("dialog", { name: "Zaviv jurnali" });
      };
      let j = await open();
      await j.getByText("#3").waitFor();
      await page.keyboard.press("Escape");
      await j.waitFor({ state: "detached" });
      // Meanwhile the core synced that sale and recorded another.
      await page.evaluate((list) => {
        window.__fakeShell.answers.journal_list = { ok: list };
      }, [entry(4, "pending"), entry(3, "synced")]);
      j = await open();
      await j.getByText("#4").waitFor();
      assert.equal((await calls(page, "journal_list")).length, 2);
    },
  },
  {
    name: "offline, a code from a page the core still reads is looked up at once; a code of no item waits for the whole catalog",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: offlineStatus() }, cached_me: { ok: me }, api_fetch: networkError,
          printers_list: { ok: printers(null) },
        },
      });
      // The core's catalog of 1,200 goods: its first page comes at once, the pages after it only when the case lets
      // them go; a code is answered as the core answers it, with the items whose barcode or sku it is in any case.
      await page.addInitScript(() => {
        const goods = Array.from({ length: 1200 }, (_, k) => {
          const i = String(k + 1).padStart(4, "0");
          return {
            variant_id: `v-g${i}`, product_id: `p-g${i}`, product_name: `Tovar ${i}`, variant_name: "", sku: `G-${i}`,
            barcode: `49000000${i}`, unit: "pcs", price_amount: 100_000, allow_fractional: false, track_stock: false,
            quota_left: null,
          };
        });
        const folded = (s) => s?.replace(/[A-Z]/g, (c) => c.toLowerCase()) ?? null;
        window.__held = [];
        window.__fakeShell.route = (cmd, args) => {
          if (cmd !== "offline_catalog") return null;
          if (args.code != null) {
            return { ok: goods.filter((i) => folded(i.barcode) === folded(args.code) || folded(i.sku) === folded(args.code)) };
          }
          const from = args.after == null ? 0 : goods.findIndex((i) => i.variant_id === args.after) + 1;
          const part = goods.slice(from, from + args.limit);
          return from === 0 ? { ok: part } : { ok: new Promise((resolve) => window.__held.push(() => resolve(part))) };
        };
      });
      await page.goto(server.url + "/pos");
      await page.getByRole("button", { name: /^Tovar 0001\b/ }).waitFor();
      await waitFor(() => page.evaluate(() => window.__held.length > 0), "the second page asked for");
      const cart = page.getByLabel("Savat");
      const asked = async () => (await calls(page, "offline_catalog")).filter((c) => c.args.code !== undefined).map((c) => c.args);

      // A scanner's burst that reached no field, and a sku typed in other letters and Enter.
      await page.evaluate(() => document.activeElement?.blur());
      await scanBurst(page, "490000000900");
      await cart.getByText("Tovar 0900").waitFor();
      const search = page.getByLabel("Mahsulot qidirish");
      await search.fill("g-1150");
      await search.press("Enter");
      await cart.getByText("Tovar 1150").waitFor();
      assert.equal(await search.inputValue(), "");

      // A code of no item: the core knows none, so it waits for the rest of the catalog, as a code does that the
      // core cannot fold as the page does. The next code still comes at once.
      await page.evaluate(() => document.activeElement?.blur());
      await scanBurst(page, "4999999999999");
      await scanBurst(page, "Tovar-Ä");
      await scanBurst(page, "490000001000");
      await cart.getByText("Tovar 1000").waitFor();
      await page.getByRole("heading", { name: "Savat · 3" }).waitFor();
      assert.deepEqual(await asked(), [{ code: "490000000900" }, { code: "g-1150" }, { code: "4999999999999" }, { code: "490000001000" }]);
      assert.equal(await page.getByText(/Kod topilmadi/).count(), 0);
      assert.equal(await page.locator(".offline-catalog[aria-busy=true]").count(), 1);

      await page.evaluate(() => window.__held.splice(0).forEach((go) => go()));
      await page.locator(".offline-catalog[aria-busy=false]").waitFor();
      await page.getByText("Kod topilmadi: 4999999999999").waitFor();
      await page.getByText("Kod topilmadi: Tovar-Ä").waitFor();
      // The whole catalog read, a code is found in it without asking the core.
      await scanBurst(page, "490000001199");
      await cart.getByText("Tovar 1199").waitFor();
      assert.equal((await asked()).length, 4);
      assert.equal((await calls(page, "offline_catalog")).filter((c) => c.args.after !== undefined).length, 2);
    },
  },
  {
    name: "offline, a 40,000-item catalog sells by a scan in the search field, a slow scanner, search and a tile far down",
    async run({ page, server }) {
      // Limits only to end a hung run: moving 40,000 items takes a loaded machine a while.
      page.setDefaultTimeout(90_000);
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: offlineStatus() }, cached_me: { ok: me }, api_fetch: networkError,
          printers_list: { ok: printers(null) }, journal_record_sale: { ok: recorded(18) },
        },
      });
      // The core's catalog of 40,000 goods, made in the page so it need not travel in the script.
      await page.addInitScript(() => {
        const goods = (quota) => Array.from({ length: 40_000 }, (_, k) => {
          const i = k + 1;
          return {
            variant_id: `v-g${i}`, product_id: `p-g${i}`, product_name: `Tovar ${String(i).padStart(5, "0")}`, variant_name: "",
            sku: `G-${i}`, barcode: `48${String(i).padStart(11, "0")}`, unit: "pcs", price_amount: 100_000 + (i % 97) * 10_000,
            allow_fractional: false, track_stock: true, quota_left: quota(i),
          };
        });
        window.__goods = goods;
        window.__fakeShell.answers.offline_catalog = { ok: goods(() => 5000) };
      });
      await page.goto(server.url + "/pos");
      await page.getByText("Offline rejim").waitFor();
      await page.getByRole("button", { name: /^Tovar 00001\b/ }).waitFor();
      const { search, drawn } = await scanIntoTheSearchField(page, ".offline-tile", "4800000012345");

      await search.fill("tovar 31415");
      await page.getByRole("button", { name: /^Tovar 31415\b/ }).click();
      await page.getByRole("heading", { name: "Savat · 2" }).waitFor();

      // A scanner too slow for the detector, the focus on a tile: the item is added once.
      await search.fill("");
      await page.getByRole("button", { name: /^Tovar 00001\b/ }).focus();
      await scanBurst(page, "4800000000007", 80);
      await page.getByRole("heading", { name: "Savat · 3" }).waitFor();

      await page.getByRole("button", { name: /^Tovar 00001\b/ }).waitFor();
      await page.locator(".offline-tiles").evaluate((el) => {
        el.scrollTop = el.scrollHeight;
      });
      const last = page.getByRole("button", { name: /^Tovar 40000\b/ });
      await last.click();
      await page.getByRole("heading", { name: "Savat · 4" }).waitFor();
      await drawn();

      // The core records the sale and answers its lines; its catalog then holds the quotas less what was sold.
      await page.evaluate(() => {
        const sold = new Set(["v-g12345", "v-g31415", "v-g7", "v-g40000"]);
        window.__fakeShell.answers.offline_catalog = { ok: window.__goods((i) => (sold.has(`v-g${i}`) ? 4000 : 5000)) };
      });
      await page.evaluate((sale) => {
        window.__fakeShell.route = (cmd, args) =>
          cmd === "journal_record_sale"
            ? { ok: { ...sale, lines: args.input.lines.map((l, k) => ({ ...l, line_no: k + 1, product_name: "Tovar", variant_name: "",
              unit: "pcs", unit_price_amount: 100_000, line_total_amount: 100_000 })) } }
            : null;
      }, recorded(18));
      const reads = (await calls(page, "offline_catalog")).length;
      await page.keyboard.press("F4");
      await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      const receipt = page.getByRole("dialog", { name: "Offline savdo № 18" });
      await receipt.getByRole("button", { name: "Yangi savdo" }).click();
      await receipt.waitFor({ state: "detached" });
      // The tiles where the cashier left the list show what the core's catalog now answers, learnt from the sale
      // alone: 40,000 items are not read again after every sale.
      for (const n of [39_998, 39_999, 40_000]) {
        const answered = await page.evaluate((id) => window.__fakeShell.answers.offline_catalog.ok.find((i) => i.variant_id === id).quota_left, `v-g${n}`);
        await page.getByRole("button", { name: new RegExp(`^Tovar ${n}\\b`) }).getByText(`offline: ${answered / 1000}\u00a0dona`).waitFor();
      }
      assert.equal((await calls(page, "offline_catalog")).length, reads);
      const [input] = await records(page);
      assert.deepEqual(input.lines, [
        { variant_id: "v-g12345", qty: 1000 }, { variant_id: "v-g31415", qty: 1000 },
        { variant_id: "v-g7", qty: 1000 }, { variant_id: "v-g40000", qty: 1000 },
      ]);
      assert.equal(input.expected_total_amount, 360_000 + 940_000 + 170_000 + 460_000);
    },
  },
];

export default [...shiftAndDeviceCases, ...offlineCases];
