// Browser cases of the till: the shift gate and its dialogs against the fake
// server, and the printer and fiscal dialogs and the offline cashier against a
// fake shell interface.
import assert from "node:assert/strict";
import { fakeShell } from "./harness.mjs";
import { addShift } from "../fake-server/routes/shifts.mjs";

const calls = (page, cmd) =>
  page.evaluate((c) => window.__fakeShell.calls.filter((x) => !c || x.cmd === c), cmd);

async function waitFor(cond, what) {
  for (let i = 0; i < 100; i++) {
    if (await cond()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("timed out waiting for " + what);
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

const fiscalStatus = (over = {}) => ({
  settings: { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: "FM-1", terminal_id: "T-1" },
  service_online: true,
  drives: [{ FactoryID: "FM-1", ReaderName: "Reader A" }, { FactoryID: "FM-2", ReaderName: null }],
  info: { TerminalID: "T-1", AppletVersion: "3.1", Locked: false }, memory: { ReceiptSeq: 41 },
  ofd_level: "none", failed: 0, pending_server: 0, error: null, ...over,
});

/** Signs the cashier in on the fake server (cookies of the browser context) with the given modules. */
async function signInCashier(context, server, modules = []) {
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

/** An unpaired shell: the page's requests go to the fake server, the commands to the table. */
async function openTill(page, context, server, answers, modules = []) {
  await signInCashier(context, server, modules);
  await page.addInitScript(fakeShell, {
    answers: { desktop_status: { ok: status() }, printers_list: { ok: printers() }, ...answers },
  });
  await page.goto(server.url + "/pos");
}

export default [
  {
    name: "opening a shift sends the register and float, opens the fiscal day and warns when that fails",
    async run({ page, context, server }) {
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
      await open.click();
      await page.getByRole("button", { name: "Smena № 12" }).waitFor();
      await page.getByText("Fiskal modul javob bermadi").waitFor();
      const posts = server.requests("POST", "/api/v1/store/pos/shifts");
      assert.deepEqual(posts.map((r) => r.body), [{ register_id: "r-1", opening_float_amount: 15_000_050 }]);
      assert.deepEqual((await calls(page, "fiscal_z")).map((c) => c.args), [{ open: true }]);
    },
  },
  {
    name: "the server's refusal to open a shift is shown and nothing else happens",
    async run({ page, context, server }) {
      server.fault("POST", "/api/v1/store/pos/shifts", 409, { error: { code: "shift_already_open", message: "Sizda ochiq smena bor" } });
      await openTill(page, context, server, {});
      await page.getByRole("button", { name: "Smenani ochish" }).click();
      await page.getByText("Sizda ochiq smena bor").waitFor();
      await page.getByRole("heading", { name: "Smenani ochish" }).waitFor();
      assert.equal((await calls(page, "fiscal_z")).length, 0, "without the fiscal module no Z report is touched");
    },
  },
  {
    name: "closing counts the cash, needs a note for a tiyin off, closes the fiscal day and shows the Z report",
    async run({ page, context, server }) {
      addShift(server.state, { opened_by: "u-2" });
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
      await dialog.getByLabel("Izoh (farq sababi)").fill("qaytimdan ortdi");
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
      assert.deepEqual(server.requests("POST", "/api/v1/store/pos/shifts/sh-1/close").map((r) => r.body), [
        { counted_cash_amount: 999_999, note: "tanga yetmadi" },
      ]);
      assert.deepEqual((await calls(page, "fiscal_z")).map((c) => c.args), [{ open: false }]);
      await done.getByRole("button", { name: "Tayyor" }).click();
      await page.getByRole("heading", { name: "Smenani ochish" }).waitFor();
    },
  },
  {
    name: "a cash movement sent again after a failed reply carries the same key and books once",
    async run({ page, context, server }) {
      const shift = addShift(server.state, { opened_by: "u-2" });
      server.fault("POST", `/api/v1/store/pos/shifts/${shift.id}/cash-movements`, 503, {
        error: { code: "server_busy", message: "Server band" },
      }, 1);
      await openTill(page, context, server, {});
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Kassaga pul kiritish / chiqarish" }).click();
      const dialog = page.getByRole("dialog", { name: "Zaviv harakati" });
      const save = dialog.getByRole("button", { name: "Saqlash" });
      await dialog.getByLabel("Summa").fill("50 000");
      assert.equal(await save.isDisabled(), true, "a reason is required");
      await dialog.getByLabel("Sabab").fill("inkassatsiya");
      await save.click();
      await dialog.getByText("Server band").waitFor();
      await save.click();
      await dialog.waitFor({ state: "detached" });
      const sent = server.requests("POST", `/api/v1/store/pos/shifts/${shift.id}/cash-movements`);
      assert.equal(sent.length, 2);
      assert.deepEqual(sent[1].body, { type: "cash_out", amount: 5_000_000, reason: "inkassatsiya" });
      assert.ok(sent[0].headers["idempotency-key"]);
      assert.equal(sent[0].headers["idempotency-key"], sent[1].headers["idempotency-key"]);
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
    name: "the shift of the chosen branch is the till's, and a cashier without rights sees only the X report",
    async run({ page, context, server }) {
      const u = server.state.users["kassir@nonvoy.uz"];
      const branches = [...u.me.branches, { id: "b-2", name: "Chilonzor", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false }];
      u.me = { ...u.me, branches, permissions: ["pos.sell"] };
      addShift(server.state, { opened_by: "u-2", branch_id: "b-1" });
      addShift(server.state, { opened_by: "u-2", branch_id: "b-2" });
      await page.addInitScript(() => localStorage.setItem("pelvarok.branch.t-1", "b-2"));
      await openTill(page, context, server, {});
      await page.getByRole("button", { name: "Smena № 13" }).click();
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
