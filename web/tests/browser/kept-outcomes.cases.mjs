// What the shop answered a purchase the till keeps outlives the window: the booking's receipt is owed to
// the screen and the printer from the shop's answer until the cashier has seen it, and a refusal is told
// until the cashier acts on it, after a reload and a restart too. Bookings are counted at the fake shop,
// registrations and prints at the fake shell, whose counts (like its page state) outlive a reload of the
// case's page as the core's do.
import assert from "node:assert/strict";
import { fakeShell, grantTillSidePaths, pairedStatus, waitUntil } from "./harness.mjs";
import { signIn } from "./sales.cases.mjs";
import { answerHeldByKey, offlineCore, recordedLoaf, signInCashier } from "./till-fixtures.mjs";
import { openOffline } from "./till.cases.mjs";
import { findVariant } from "../fake-server/routes/catalog.mjs";

const SALES = "/api/v1/store/pos/sales";
const LOST = "Server bilan aloqa yo'q";
const LOAF = "Non ×1 — 5\u00a0000\u00a0so'm";
const keysOf = (server) => server.requests("POST", SALES).map((r) => r.headers["idempotency-key"]);
const kept = (page) => page.evaluate(() => (window.__fakeShell ? window.__fakeShell.pageState() : { ...localStorage }));
const counted = (page, what) => page.evaluate((k) => Number(sessionStorage.getItem(k) ?? "0"), what);

async function payAtTill(page, tendered) {
  await page.getByRole("button", { name: "To'lov (F4)" }).click();
  const pay = page.getByRole("dialog", { name: "To'lov" });
  await pay.getByLabel("Mijoz bergan summa").fill(tendered);
  return pay.getByRole("button", { name: "To'lovni tasdiqlash" });
}

/**
 * The core's fiscal queue and printer, kept where a reload does not reach them: a document registered
 * once is answered from the queue after it; every print is counted. A window frozen by its death
 * answers nothing more.
 */
function coreDevices() {
  const bump = (k) => sessionStorage.setItem(k, String(Number(sessionStorage.getItem(k) ?? "0") + 1));
  const before = window.__fakeShell.route;
  window.__fakeShell.route = (cmd, args) => {
    if (window.__frozen) return { ok: new Promise(() => {}) };
    if (cmd === "fiscal_register") {
      bump("__registered");
      const r = {
        doc_key: `sale:${args.input.order_id}`, operation: "sale", order_id: args.input.order_id, client_sale_id: null, return_id: null,
        total_amount: 500_000, status: "registered", error: null, attempts: 1, terminal_id: "UZ191211000001", receipt_seq: "15",
        fiscal_time: "20260305143000", fiscal_sign: "123456789012", qr_url: `https://ofd.soliq.uz/check?o=${args.input.order_id}`,
        server_synced: false, server_error: null, created_at_ms: 1,
      };
      sessionStorage.setItem(`__fiscal:${r.doc_key}`, JSON.stringify(r));
      return { ok: r };
    }
    if (cmd === "fiscal_receipt") return { ok: JSON.parse(sessionStorage.getItem(`__fiscal:${args.doc_key}`) ?? "null") };
    if (cmd === "print_document") {
      bump("__printed");
      return { ok: null };
    }
    return before?.(cmd, args);
  };
}

const fiscalSettings = { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: null };
const tillCore = offlineCore({
  fiscal_settings_get: { ok: fiscalSettings },
  fiscal_status: { ok: { settings: fiscalSettings, service_online: true, drives: [], info: null, memory: null, ofd_level: "none", failed: 0,
    pending_server: 0, error: null } },
  printers_list: { ok: { printers: [{ system_name: "kassa", name: "Kassa", driver: "raw", is_default: true, state: "idle", receipt_like: true }],
    settings: { printer: "kassa", width_mm: 80, cut: true, open_drawer: false, auto_print: true } } },
});

/** The till inside the shell with the fiscal module and an automatic printer, its requests passed to the fake shop. */
async function tillInTheShell(page, context, server, dies, modules = ["fiscal"]) {
  await signInCashier(context, server, modules);
  await page.addInitScript(fakeShell, { proxy: true, answers: tillCore });
  await page.addInitScript(coreDevices);
  if (dies) await page.addInitScript(dies);
  await page.goto(server.url + "/pos");
}

/**
 * The window dies once the shop has answered the sale and its attempt is forgotten, before the receipt is on
 * the screen; it starts again on the screen `window.__startAt` names (the till's by default).
 */
function diesAtTheAnswer() {
  let open = false;
  const before = window.__fakeShell.route;
  window.__fakeShell.route = (cmd, args) => {
    if (window.__frozen) return { ok: new Promise(() => {}) };
    if (cmd === "page_state_write" && args.key === "zaviv.owed.purchases" && !sessionStorage.getItem("__died")) {
      if (args.value !== null) open = true;
      else if (open) {
        // The core keeps the write, and the window dies before it hears back.
        const state = JSON.parse(sessionStorage.getItem("__fakeShell.pageState") ?? "{}");
        delete state[args.key];
        sessionStorage.setItem("__fakeShell.pageState", JSON.stringify(state));
        sessionStorage.setItem("__died", "1");
        window.__frozen = true;
        // The window's own session storage dies with it; the fake core's ("__") is the core's, on disk.
        for (const k of Object.keys(sessionStorage)) if (!k.startsWith("__")) sessionStorage.removeItem(k);
        if (window.__startAt) location.replace(window.__startAt);
        else location.reload();
        return { ok: new Promise(() => {}) };
      }
    }
    return before?.(cmd, args);
  };
}

// The window dies between the shop's answer and the receipt: after the start the receipt is on the screen,
// said to be the purchase paid before the restart, registered and printed once; once seen it is owed no more.
const diedAtAnswer = {
  name: "the shell, the window dies between the shop's answer and the receipt: after the start the receipt shows as paid before the restart, one sale, one registration, one print",
  async run({ page, context, server }) {
    await tillInTheShell(page, context, server, diesAtTheAnswer);
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await page.keyboard.press("F4");
    await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    await waitUntil(() => page.evaluate(() => sessionStorage.getItem("__died") === "1").catch(() => false), "the window to die at the answer");
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.getByText("Bu xarid kassa qayta ishga tushishidan oldin to'langan.", { exact: false }).waitFor();
    await receipt.getByText("A-1001", { exact: false }).first().waitFor();
    await waitUntil(async () => (await counted(page, "__printed")) === 1, "the owed receipt printed");
    await waitUntil(async () => (await counted(page, "__registered")) === 1, "the sale registered");
    assert.equal(server.state.pos.sales.length, 1, "one sale");
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    await waitUntil(async () => !("zaviv.owed.receipts" in (await kept(page))), "no longer owed once seen");
    await page.reload();
    await page.getByRole("button", { name: /^Non\b/ }).waitFor();
    await waitUntil(() => page.evaluate(() => window.__fakeShell.calls.some((c) => c.cmd === "page_state_read" && c.args.key === "zaviv.owed.receipts")),
      "the owed receipts looked for");
    assert.equal(await receipt.count(), 0, "not shown again");
    assert.equal(await counted(page, "__printed"), 1, "printed once");
    assert.equal(await counted(page, "__registered"), 1, "registered once");
    assert.equal(server.state.pos.sales.length, 1);
  },
};

/**
 * The window dies the moment the booking's receipt is kept as owed, before the attempt is forgotten: after the start
 * the till both shows the owed receipt and completes the kept attempt, whose second try the shop answers only once
 * the case calls `window.__answerTheTry()`.
 */
function diesWithTheAttemptKept() {
  const before = window.__fakeShell.route;
  window.__fakeShell.route = (cmd, args) => {
    if (window.__frozen) return { ok: new Promise(() => {}) };
    const died = sessionStorage.getItem("__died");
    if (cmd === "page_state_write" && args.key === "zaviv.owed.receipts" && args.value?.includes('"booked"') && !died) {
      const state = JSON.parse(sessionStorage.getItem("__fakeShell.pageState") ?? "{}");
      state[args.key] = args.value;
      sessionStorage.setItem("__fakeShell.pageState", JSON.stringify(state));
      sessionStorage.setItem("__died", "1");
      window.__frozen = true;
      location.reload();
      return { ok: new Promise(() => {}) };
    }
    // The path written out: this runs in the page, where the file's constants are not.
    if (cmd === "api_fetch" && died && args.method === "POST" && args.path === "/api/v1/store/pos/sales") {
      return { ok: new Promise((go) => (window.__answerTheTry = go)).then(() => window.__fakeShell.forward(args)) };
    }
    return before?.(cmd, args);
  };
}

// The attempt's completion learns the booking again after the cashier went on from its receipt: it is not shown,
// printed or owed a second time.
const learntAgainAfterSeen = {
  name: "the shell, the window dies with the attempt still kept: its completion after the receipt was seen shows and prints nothing again",
  async run({ page, context, server }) {
    await tillInTheShell(page, context, server, diesWithTheAttemptKept);
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await page.keyboard.press("F4");
    await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.getByText("Bu xarid kassa qayta ishga tushishidan oldin to'langan.", { exact: false }).waitFor();
    await waitUntil(async () => (await counted(page, "__printed")) === 1, "the owed receipt printed");
    await waitUntil(() => page.evaluate(() => typeof window.__answerTheTry === "function"), "the kept attempt tried again");
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    await page.evaluate(() => window.__answerTheTry());
    await waitUntil(async () => !("zaviv.owed.purchases" in (await kept(page))), "the attempt completed");
    await waitUntil(async () => (await counted(page, "__registered")) === 1, "the sale registered");
    assert.equal(server.state.pos.sales.length, 1, "one sale");
    assert.equal(server.requests("POST", SALES).length, 2, "the try reached the shop");
    assert.ok(!("zaviv.owed.receipts" in (await kept(page))), "owed no more");
    assert.equal(await receipt.count(), 0, "not shown again");
    assert.equal(await counted(page, "__printed"), 1, "printed once");
  },
};

/** A loaf sold at the till in the shell, the window dead between the shop's answer and the receipt. */
async function loafDiesAtAnswer(page, context, server, modules) {
  await tillInTheShell(page, context, server, diesAtTheAnswer, modules);
  await page.getByRole("button", { name: /^Non\b/ }).click();
  await page.keyboard.press("F4");
  await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
  await waitUntil(() => page.evaluate(() => sessionStorage.getItem("__died") === "1").catch(() => false), "the window to die at the answer");
}

// After the start the same cart paid again is asked about before it is sent: "that was it" takes the lines out
// and nothing is booked; the answer stands, and the next loaf is a new purchase, sold once.
const paidAgainAfterStart = {
  name: "the shell, the window dies at the shop's answer: after the start the same cart paid again is asked about first, never booked unasked",
  async run({ page, context, server }) {
    await loafDiesAtAnswer(page, context, server);
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.getByText("Bu xarid kassa qayta ishga tushishidan oldin to'langan.", { exact: false }).waitFor();
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await page.keyboard.press("F4");
    const question = page.getByRole("alertdialog", { name: "Bu o'sha xaridmi?" });
    await question.getByText("Non ×1 kassa qayta ishga tushishidan oldin to'langan xaridda bor edi: chek № A-1001 — 5\u00a0000\u00a0so'm.", { exact: false }).waitFor();
    assert.equal(await page.getByRole("dialog", { name: "To'lov" }).count(), 0, "no payment before the answer");
    // That purchase, taken out of the cart, by its own key.
    await answerHeldByKey(page, "takeOut");
    await page.getByText("Mahsulot tanlang yoki shtrix-kodni skanerlang").waitFor();
    assert.equal(await page.getByRole("dialog", { name: "To'lov" }).count(), 0, "nothing to pay");
    assert.equal(server.state.pos.sales.length, 1, "not booked again");
    // Asked once: the next loaf is a new purchase.
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await page.keyboard.press("F4");
    await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    await page.getByRole("dialog", { name: "Savdo yakunlandi" }).getByText("A-1002", { exact: false }).first().waitFor();
    assert.equal(server.state.pos.sales.length, 2);
    // The new sale's registration and print follow its receipt on the screen: counted once both settled.
    await waitUntil(async () => (await counted(page, "__registered")) === 2, "the new sale registered");
    await waitUntil(async () => (await counted(page, "__printed")) === 2, "the new sale printed");
    assert.equal(await counted(page, "__registered"), 2, "each sale registered once");
    assert.equal(await counted(page, "__printed"), 2, "each sale printed once");
  },
};

// The receipt owed after the start is printed by the screen the till starts on; opened on the till's screen while
// that print is still being counted, it shows the print once counted: it is not offered as never printed.
const printedElsewhere = {
  name: "the shell, an owed receipt printed by the screen the till started on: the till's receipt dialog shows it printed, printed once",
  async run({ page, context, server }) {
    grantTillSidePaths(server);
    await page.addInitScript(() => (window.__startAt = "/floor"));
    server.fault("POST", "/api/v1/store/receipts/rc-1/printed", "held", null, -1);
    await loafDiesAtAnswer(page, context, server, ["fiscal", "delivery", "customers"]);
    await page.getByRole("status").filter({ hasText: "Kassa qayta ishga tushishidan oldin to'langan xarid: chek № A-1001." }).waitFor();
    await waitUntil(() => server.state.held.length === 1, "the automatic print's count held at the shop");
    await page.evaluate(() => {
      history.pushState(null, "", "/pos");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.getByText("Bu xarid kassa qayta ishga tushishidan oldin to'langan.", { exact: false }).waitFor();
    server.state.faults.delete("POST /api/v1/store/receipts/rc-1/printed");
    server.release();
    await waitUntil(async () => (await counted(page, "__printed")) === 1, "the owed receipt printed");
    await receipt.getByRole("button", { name: "Qayta chop etish" }).waitFor();
    assert.equal(await receipt.getByRole("button", { name: "Chop etish", exact: true }).count(), 0, "not offered as never printed");
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    assert.equal(await counted(page, "__printed"), 1, "printed once");
    assert.equal(server.requests("POST", "/api/v1/store/receipts/rc-1/printed").length, 1, "counted once");
    assert.equal(server.state.pos.sales.length, 1);
  },
};

/** A loaf confirmed at the till in a browser, its send lost unread; the dialog closed, the loaf still in the cart. */
async function loafLostInTheCart(page, server) {
  grantTillSidePaths(server);
  await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
  await page.getByRole("button", { name: /^Non\b/ }).click();
  const confirm = await payAtTill(page, "10000");
  server.fault("POST", SALES, 0, null, -1);
  await confirm.click();
  await page.getByText(LOST, { exact: false }).first().waitFor();
  await page.keyboard.press("Escape");
  await page.getByRole("dialog", { name: "To'lov" }).waitFor({ state: "detached" });
}

/** The same, and the cart emptied. */
async function loafLost(page, server) {
  await loafLostInTheCart(page, server);
  await page.getByRole("button", { name: "Tozalash" }).click();
}

/** The shop's answers to the till's own tries: each until `tries` tries have had it (the last for good), then the next. */
async function refuseTries(server, answers) {
  for (const [status, body, tries] of answers) {
    const before = server.requests("POST", SALES).length;
    server.fault("POST", SALES, status, body, -1);
    if (tries > 0) await waitUntil(() => server.requests("POST", SALES).length >= before + tries, `${tries} tries answered ${status}`);
  }
}

const FORGET = "Rad etilgan xarid o'chirilsinmi?";

/** A refusal let go: "Tushunarli" asks once more, and "O'chirish" lets it go. */
async function letGo(page, notice) {
  await notice.getByRole("button", { name: "Tushunarli" }).click();
  const question = page.getByRole("alertdialog", { name: FORGET });
  await question.getByRole("button", { name: "O'chirish" }).click();
  await question.waitFor({ state: "detached" });
}

const refusals = [
  ["409", [[409, { error: { code: "shift_not_open", message: "Smena ochiq emas" } }, -1]], "Smena ochiq emas."],
  ["422", [[422, { error: { code: "insufficient_stock", message: "Omborda yetarli emas" } }, -1]], "Omborda yetarli mahsulot yo'q."],
  ["500 twice, then 409", [[500, null, 2], [409, { error: { code: "conflict", message: "Sale conflicts with the shop's state" } }, -1]],
    "Savdo do'kon holatiga zid keldi."],
];

// A kept sale refused for good is told, in the cashier's words from the shop's code, until the cashier
// acts: across a reload of the browser's page and a restart of the till, where it is kept in the core.
const refusedAcross = refusals.flatMap(([how, answers, why]) => [
  {
    name: `the till, a kept sale refused (${how}): told from its code until the cashier acts, also after a reload`,
    async run({ page, server }) {
      await loafLost(page, server);
      await refuseTries(server, answers);
      const told = `Server to'langan savdoni qabul qilmadi: ${LOAF}. ${why} Mahsulot mijozga berilgan bo'lishi mumkin.`;
      const notice = page.getByRole("alert").filter({ hasText: told });
      await notice.waitFor();
      assert.equal(await page.getByText("Sale conflicts", { exact: false }).count(), 0, "never the server's raw message");
      await page.reload();
      await notice.waitFor();
      assert.equal(await notice.count(), 1, "told once");
      await letGo(page, notice);
      await notice.waitFor({ state: "detached" });
      await waitUntil(async () => !("zaviv.owed.refusals" in (await kept(page))), "no longer owed once acted on");
      await page.reload();
      await page.getByRole("button", { name: /^Non\b/ }).waitFor();
      assert.equal(await notice.count(), 0);
      assert.equal(server.state.pos.sales.length, 0);
    },
  },
  {
    name: `the shell, a kept sale refused (${how}): told until the cashier acts, also after a restart`,
    async run({ page, context, server }) {
      await tillInTheShell(page, context, server);
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.keyboard.press("F4");
      server.fault("POST", SALES, 500, null, -1);
      await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByRole("dialog", { name: "To'lov" }).getByRole("alert").first().waitFor();
      await page.keyboard.press("Escape");
      await refuseTries(server, answers);
      const notice = page.getByRole("alert").filter({ hasText: `Server to'langan savdoni qabul qilmadi: ${LOAF}. ${why}` });
      await notice.waitFor();
      assert.ok("zaviv.owed.refusals" in (await kept(page)), "kept in the core");
      await page.evaluate(() => sessionStorage.setItem("__restarted", "1"));
      await page.reload();
      await notice.waitFor();
      assert.equal(await notice.count(), 1, "told once");
      await letGo(page, notice);
      await waitUntil(async () => !("zaviv.owed.refusals" in (await kept(page))), "no longer owed once acted on");
      assert.equal(server.state.pos.sales.length, 0);
      assert.equal(await counted(page, "__registered"), 0);
    },
  },
]);

// A refusal is the only record of goods that left unpaid: letting it go says what goes, its lines and total,
// and asks once more by keys, the safe answer first. One Enter on the wrong notice, or Esc, keeps it.
const refusalAskedAgain = {
  name: "the till, a refusal let go by keys: asked once more with its lines and total; kept on Enter and on Esc, gone only on \"O'chirish\"",
  async run({ page, server }) {
    await loafLost(page, server);
    await refuseTries(server, [[409, { error: { code: "shift_not_open", message: "Smena ochiq emas" } }, -1]]);
    const notice = page.getByRole("alert").filter({ hasText: `Server to'langan savdoni qabul qilmadi: ${LOAF}.` });
    await notice.waitFor();
    const understood = notice.getByRole("button", { name: "Tushunarli" });
    const question = page.getByRole("alertdialog", { name: FORGET });
    const ask = async () => {
      await understood.focus();
      await page.keyboard.press("Enter");
      await question.waitFor();
      await question.getByText(`${LOAF}: server qabul qilmagan xarid. O'chirilsa, kassada undan hech qanday yozuv qolmaydi.`).waitFor();
      await waitUntil(() => question.getByRole("button", { name: "Qoldirish" }).evaluate((b) => b === document.activeElement), "the safe answer first");
    };
    for (const no of ["Enter", "Escape"]) {
      await ask();
      await page.keyboard.press(no);
      await question.waitFor({ state: "detached" });
      assert.equal(await notice.count(), 1, `kept on ${no}`);
      assert.ok("zaviv.owed.refusals" in (await kept(page)), `still owed after ${no}`);
    }
    await ask();
    await page.keyboard.press("Tab");
    await waitUntil(() => question.getByRole("button", { name: "O'chirish" }).evaluate((b) => b === document.activeElement), "the focus on \"O'chirish\"");
    await page.keyboard.press("Enter");
    await notice.waitFor({ state: "detached" });
    await waitUntil(async () => !("zaviv.owed.refusals" in (await kept(page))), "no longer owed once let go");
    assert.equal(server.state.pos.sales.length, 0);
  },
};

// Two kept sales refused in one pass: each is told, neither replaces the other, and each outlives a reload.
const twoRefused = {
  name: "the till, two kept sales refused in one pass: each told, and both still told after a reload",
  async run({ page, server }) {
    await loafLost(page, server);
    await page.getByRole("button", { name: /^Mahsulot 01\b/ }).click();
    await (await payAtTill(page, "100000")).click();
    await page.getByText(LOST, { exact: false }).first().waitFor();
    await page.keyboard.press("Escape");
    await page.getByText("Mahsulot 01 ×1", { exact: false }).first().waitFor();
    server.fault("POST", SALES, 409, { error: { code: "shift_not_open", message: "Smena ochiq emas" } }, -1);
    const notices = page.getByRole("alert").filter({ hasText: "Server to'langan savdoni qabul qilmadi" });
    await waitUntil(async () => (await notices.count()) === 2, "both refusals told");
    await page.reload();
    await waitUntil(async () => (await notices.count()) === 2, "both still told");
    await notices.filter({ hasText: "Non ×1" }).waitFor();
    await notices.filter({ hasText: "Mahsulot 01 ×1" }).waitFor();
  },
};

// Signs of the shop while the till's own try is on its way (the browser back online, again and again) start
// no second pass: the refusal that answers it (the stock sold out meanwhile) is told once.
const noOverlap = {
  name: "the till, signs of the shop while its own try is held: no second try meanwhile, and its refusal told once",
  async run({ page, server }) {
    await loafLost(page, server);
    server.fault("POST", SALES, "held", null, -1);
    await waitUntil(() => server.state.held.length === 1, "the till's own try held at the shop");
    const tries = server.requests("POST", SALES).length;
    for (let i = 0; i < 3; i++) await page.evaluate(() => window.dispatchEvent(new Event("online")));
    // The last loaves sold meanwhile: the held try is refused.
    findVariant(server.state.catalog, "v-non").v.available_qty = 0;
    await shopAnswers(server);
    const notices = page.getByRole("alert").filter({ hasText: "Server to'langan savdoni qabul qilmadi" });
    await notices.first().waitFor();
    // Whatever else the page would do on those signs is done by the time the screen is read again.
    await page.getByRole("button", { name: /^Mahsulot 01\b/ }).click();
    await page.getByRole("button", { name: "Tozalash" }).click();
    assert.equal(await notices.count(), 1, "told once");
    await page.reload();
    await notices.first().waitFor();
    assert.equal(await notices.count(), 1, "told once");
    assert.equal(server.requests("POST", SALES).length, tries, "no second try while the first was held");
    assert.equal(server.state.pos.sales.length, 0);
  },
};

// An attempt kept under the sale's place whose body is no sale (another version's, or damaged) is never posted
// to the shop: it is set aside and said, with no total of 0 so'm.
const notASale = {
  name: "the till, a kept body that is no sale ({\"foo\":1}): never posted, set aside and said",
  async run({ page, server }) {
    grantTillSidePaths(server);
    await page.addInitScript(() => {
      if (sessionStorage.getItem("__seeded")) return;
      sessionStorage.setItem("__seeded", "1");
      localStorage.setItem("zaviv.attempts", JSON.stringify([["sale:odd", { key: "k-odd", reused: false, movesWhenSent: -1,
        sent: [{ text: '{"foo":1}', shownAs: "" }] }]]));
    });
    await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
    const notice = page.getByRole("alert").filter({ hasText: "Kassada saqlangan yozuv savdo emas" });
    await notice.waitFor();
    assert.equal(await page.getByText("0\u00a0so'm:", { exact: false }).count(), 0, "no purchase of 0 so'm");
    await waitUntil(async () => {
      const now = await kept(page);
      return !`${now["zaviv.attempts"] ?? ""}${now["zaviv.owed.purchases"] ?? ""}`.includes("k-odd");
    }, "set aside");
    // The next sale goes on its own key.
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await (await payAtTill(page, "10000")).click();
    await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
    assert.deepEqual(server.requests("POST", SALES).map((r) => r.body.foo), [undefined], "the odd body never posted");
    // The next sale's receipt seen: it is owed no more, and the reload shows the till.
    await page.getByRole("button", { name: "Yangi savdo" }).click();
    await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor({ state: "detached" });
    await page.reload();
    await notice.waitFor();
  },
};

/** The cashier's loaf paid for, its sale answered 500: kept by the till, its payment dialog (and its confirm button) still open and saying so. */
async function loafKeptInItsDialog(page, server) {
  grantTillSidePaths(server);
  await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
  await page.getByRole("button", { name: /^Non\b/ }).click();
  const confirm = await payAtTill(page, "10000");
  server.fault("POST", SALES, 500, null, -1);
  await confirm.click();
  const pay = page.getByRole("dialog", { name: "To'lov" });
  await pay.getByRole("alert").first().waitFor();
  return { pay, confirm };
}

// Pressed again in the dialog where it failed with another way of paying: the kept purchase is not completed in
// its name unsaid, nor the new payment sent; the dialog says what happens (the till completes it as it was paid).
const otherPayment = {
  name: "the till, a kept sale pressed again in its dialog with another payment method: nothing sent with it, and the dialog says the till completes it as paid",
  async run({ page, server }) {
    const { pay } = await loafKeptInItsDialog(page, server);
    server.fault("POST", SALES, "held", null, -1);
    const sent = server.requests("POST", SALES).length;
    await pay.getByRole("radio", { name: "Karta" }).click();
    await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    await pay.getByText("Bu xarid avval boshqa to'lov bilan yuborilgan (Naqd 5\u00a0000\u00a0so'm)", { exact: false }).waitFor();
    assert.ok(server.requests("POST", SALES).slice(sent).every((r) => r.body.payments[0].method === "cash"), "no card payment sent");
    await shopAnswers(server);
    await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
    assert.equal(server.state.pos.sales.length, 1);
    assert.equal(server.state.pos.sales[0].body.payments[0].method, "cash", "completed as it was paid");
  },
};

// The cashier left the till for another screen: the kept purchase is completed there, and its receipt opens there.
const elsewhere = {
  name: "the till, a kept sale while the cashier is on another screen: completed there, and its receipt opens there",
  async run({ page, server }) {
    await loafLost(page, server);
    await page.goto(server.url + "/floor");
    assert.equal(server.state.pos.sales.length, 0);
    server.state.faults.delete(`POST ${SALES}`);
    // Kept by the page before the one that completed it: paid before the restart, as a reload is to a browser.
    const notice = page.getByRole("status").filter({ hasText: "Kassa qayta ishga tushishidan oldin to'langan xarid: chek № A-1001." });
    await notice.waitFor();
    assert.equal(server.state.pos.sales.length, 1, "completed once");
    assert.equal(new Set(keysOf(server)).size, 1, "under its key");
    await notice.getByRole("button", { name: "Chekni ochish" }).click();
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.getByText("A-1001", { exact: false }).first().waitFor();
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    await waitUntil(async () => !("zaviv.owed.receipts" in (await kept(page))), "no longer owed once seen");
    assert.equal(await notice.count(), 0);
  },
};

/**
 * The window dies in the receipt's automatic print, at the step `window.__dieAt` names: "count" once the shop
 * has counted the print, before its answer reaches the page; "job" once the counted paper goes to the
 * printer, before the printer has it. Every paper the printer gets is kept in `__docs`. With `__byHand` the
 * printer settings print nothing by themselves: the cashier presses "Chop etish".
 */
function diesInThePrint() {
  const before = window.__fakeShell.route;
  window.__fakeShell.route = (cmd, args) => {
    if (window.__frozen) return { ok: new Promise(() => {}) };
    if (cmd === "printers_list" && window.__byHand) {
      return { ok: { printers: [{ system_name: "kassa", name: "Kassa", driver: "raw", is_default: true, state: "idle", receipt_like: true }],
        settings: { printer: "kassa", width_mm: 80, cut: true, open_drawer: false, auto_print: false } } };
    }
    const first = !sessionStorage.getItem("__died");
    const die = () => {
      sessionStorage.setItem("__died", "1");
      window.__frozen = true;
      location.reload();
      return new Promise(() => {});
    };
    if (first && window.__dieAt === "count" && cmd === "api_fetch" && args.method === "POST" && args.path.endsWith("/printed")) {
      return { ok: window.__fakeShell.forward(args).then(die) };
    }
    if (cmd === "print_document") {
      if (first && window.__dieAt === "job") return { ok: die() };
      sessionStorage.setItem("__docs", JSON.stringify([...JSON.parse(sessionStorage.getItem("__docs") ?? "[]"), JSON.stringify(args.doc)]));
    }
    return before?.(cmd, args);
  };
}

// A kill -9 with the receipt on the screen, at each step of its print: after the start the receipt is printed
// exactly once, counted once at the shop, and the paper is no copy.
const killedInThePrint = [
  ["its count on its way (the shop counted it, its answer lost)", "count", false],
  ["counted, before the printer had it", "job", false],
  ["after it printed", "after", false],
  ["printed by the cashier's press, its count on its way", "count", true],
  ["printed by the cashier's press, counted, before the printer had it", "job", true],
].map(([when, at, byHand]) => ({
  name: `the shell, a kill -9 with the receipt on the screen, ${when}: printed exactly once after the start, counted once, no copy line`,
  async run({ page, context, server }) {
    await page.addInitScript(([at, byHand]) => Object.assign(window, { __dieAt: at, __byHand: byHand }), [at, byHand]);
    await tillInTheShell(page, context, server, diesInThePrint);
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await page.keyboard.press("F4");
    await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.getByText("A-1001", { exact: false }).first().waitFor();
    if (byHand) await receipt.getByRole("button", { name: "Chop etish", exact: true }).click();
    if (at === "after") {
      await waitUntil(async () => (await kept(page))["zaviv.owed.receipts"]?.includes('"printed":true'), "its print done and kept");
      await page.evaluate(() => sessionStorage.setItem("__died", "1"));
      await page.reload();
    } else await waitUntil(() => page.evaluate(() => sessionStorage.getItem("__died") === "1").catch(() => false), "the window to die in the print");
    await receipt.getByText("Bu xarid kassa qayta ishga tushishidan oldin to'langan.", { exact: false }).waitFor();
    await waitUntil(async () => (await counted(page, "__printed")) === 1, "printed after the start");
    await waitUntil(async () => (await kept(page))["zaviv.owed.receipts"]?.includes('"printed":true'), "its print kept as done");
    await receipt.getByRole("button", { name: "Qayta chop etish" }).waitFor();
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    assert.equal(await counted(page, "__printed"), 1, "one paper");
    assert.equal(server.state.pos.receipts.get("rc-1").printed_count, 1, "counted once at the shop");
    const docs = await page.evaluate(() => JSON.parse(sessionStorage.getItem("__docs") ?? "[]"));
    assert.equal(docs.length, 1);
    assert.ok(!docs[0].includes("NUSXA"), "no copy line on the one paper");
    assert.equal(server.state.pos.sales.length, 1);
  },
}));

// A receipt owed after a start whose count fails (the shop away for it): printed once the shop counts again.
const countFailsAfterStart = {
  name: "the shell, an owed receipt whose count fails after the start: printed once the shop is back, once, counted once",
  async run({ page, context, server }) {
    const PRINTED = "/api/v1/store/receipts/rc-1/printed";
    server.fault("POST", PRINTED, 503, null, -1);
    await loafDiesAtAnswer(page, context, server);
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.getByText("Bu xarid kassa qayta ishga tushishidan oldin to'langan.", { exact: false }).waitFor();
    await waitUntil(() => server.requests("POST", PRINTED).length >= 1, "the count asked and failed");
    assert.equal(await counted(page, "__printed"), 0, "nothing printed uncounted");
    server.state.faults.delete(`POST ${PRINTED}`);
    await waitUntil(async () => (await counted(page, "__printed")) === 1, "printed once the shop is back");
    await receipt.getByRole("button", { name: "Qayta chop etish" }).waitFor();
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    assert.equal(await counted(page, "__printed"), 1, "printed once");
    assert.equal(server.state.pos.receipts.get("rc-1").printed_count, 1, "counted once");
  },
};

// The cashier's shift is closed at the shop while their purchase waits: the shop refuses it, and the form the
// cashier meets to open the next shift tells it.
const shiftClosedMeanwhile = {
  name: "the till, the cashier's shift closed at the shop while a purchase waits: its refusal is told on the form that opens the next shift",
  async run({ page, server }) {
    await loafLost(page, server);
    const shift = server.requests("POST", SALES)[0].body.shift_id;
    server.state.pos.shifts.find((s) => s.id === shift).status = "closed";
    server.state.faults.delete(`POST ${SALES}`);
    await page.reload();
    await page.getByRole("button", { name: "Smenani ochish" }).waitFor();
    const notice = page.getByRole("alert").filter({ hasText: `Server to'langan savdoni qabul qilmadi: ${LOAF}. Smena ochiq emas.` });
    await notice.waitFor();
    assert.equal(server.state.pos.sales.length, 0);
    await letGo(page, notice);
    await waitUntil(async () => !("zaviv.owed.refusals" in (await kept(page))), "no longer owed once acted on");
  },
};

async function shopAnswers(server) {
  server.state.faults.delete(`POST ${SALES}`);
  server.release();
}

/**
 * What shop 1 is owed at this till, all of it Malika's in her shift there, kept in the core's page state as a
 * start finds it: a kept sale, a receipt she has not seen, a refusal she has not acted on, a registration not made.
 */
function shopOnesDebts(shop) {
  if (sessionStorage.getItem("__seeded")) return;
  sessionStorage.setItem("__seeded", "1");
  const owner = { user: "u-2", name: "Malika", shop, shift: "s-1" };
  const body = (variant, amount) => ({
    shift_id: "s-1", fulfillment_type: "immediate_handover", items: [{ variant_id: variant, qty: 1000, modifier_ids: [] }],
    payments: [{ method: "cash", amount, tendered_amount: amount }],
  });
  const state = {
    "zaviv.owed.purchases": JSON.stringify([["sale:shop-1", { key: "k-shop-1", reused: false, owner,
      sent: [{ text: JSON.stringify(body("v-m03", 300_000)), shownAs: "Mahsulot 03 ×1" }] }]]),
    "zaviv.owed.receipts": JSON.stringify([{ kind: "booked", run: "earlier", start: "earlier", owner, receipt: { id: "rc-shop-1", order_id: "o-shop-1-seen",
      printed_count: 0, payload: { document_number: "A-77", total_amount: 100_000, cashier_name: "Malika", items: [{ name: "Mahsulot 01", qty: 1000 }] } } }]),
    "zaviv.owed.refusals": JSON.stringify([{ key: "k-refused:1", lines: "Non ×1", total: 500_000, body: body("v-non", 500_000), code: "shift_closed", status: 409, owner }]),
    "zaviv.owed.registrations": JSON.stringify([{ order_id: "o-shop-1", lines: "Mahsulot 02 ×1", total: 200_000, owner }]),
  };
  sessionStorage.setItem("__fakeShell.pageState", JSON.stringify(state));
}

/** The core's pairing as the case moves it: shop 1 signed out, unpaired by `device_unpair`, then shop 2 signed in. */
function pairings() {
  const before = window.__fakeShell.route;
  window.__fakeShell.route = (cmd, args) => {
    const now = sessionStorage.getItem("__pairing") ?? "shop 1";
    if (cmd === "device_unpair") {
      sessionStorage.setItem("__pairing", "none");
      return { ok: null };
    }
    if (cmd === "desktop_status") {
      const s = window.__fakeShell.answers.desktop_status.ok;
      if (now === "shop 1") return { ok: { ...s, signed_in: false } };
      if (now === "none") return { ok: { ...s, paired: false, device: null, grant: null, signed_in: false } };
      return { ok: { ...s, device: { ...s.device, device_id: "shop-2-device", tenant_name: "Ikkinchi do'kon" } } };
    }
    return before?.(cmd, args);
  };
}

// Unpaired from shop 1 with a kept sale, an unseen receipt, a refusal and an owed registration: the question names
// each with its lines and total, and all of it is gone. Paired then with shop 2 (the same cashier, a shift of the
// same id): shop 2 is asked nothing of shop 1's (no fiscal draft of its order, no sale), and nothing of it is shown.
const unpairedFromShopOne = {
  name: "the shell, an unpairing with shop 1's kept sale, receipt, refusal and registration: all said, all gone, and shop 2 receives and shows nothing of it",
  async run({ page, context, server }) {
    await page.addInitScript(fakeShell, { proxy: true, answers: tillCore });
    await page.addInitScript(coreDevices);
    await page.addInitScript(shopOnesDebts, pairedStatus().device.device_id);
    await page.addInitScript(pairings);
    await page.goto(server.url + "/login");
    await page.getByText("Boshqa usullar").click();
    await page.getByRole("button", { name: "Email va parol bilan kirish" }).click();
    await page.getByRole("button", { name: "Qayta ulash" }).click();
    const asked = page.getByRole("alertdialog");
    for (const said of [
      "Serverga yuborilmagan savdo: Mahsulot 03 ×1 — 3\u00a0000\u00a0so'm.",
      "Cheki ko'rilmagan savdo: Mahsulot 01 ×1 — 1\u00a0000\u00a0so'm.",
      "Server qabul qilmagan savdo: Non ×1 — 5\u00a0000\u00a0so'm.",
      "Fiskal modulda ro'yxatdan o'tmagan savdo: Mahsulot 02 ×1 — 2\u00a0000\u00a0so'm.",
    ]) await asked.getByText(said, { exact: false }).waitFor();
    await asked.getByRole("button", { name: "Qayta ulash" }).click();
    await waitUntil(async () => Object.keys(await kept(page)).every((k) => !k.startsWith("zaviv.owed.")), "every owed list let go");

    // Paired with shop 2, Malika signed in there.
    await page.evaluate(() => sessionStorage.setItem("__pairing", "shop 2"));
    await signInCashier(context, server, ["fiscal"]);
    await page.goto(server.url + "/pos");
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await page.keyboard.press("F4");
    await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.getByText("A-1001", { exact: false }).first().waitFor();
    await waitUntil(async () => (await counted(page, "__registered")) === 1, "shop 2's own sale registered");
    await waitUntil(() => page.evaluate(() => window.__fakeShell.calls.some((c) => c.cmd === "page_state_read" && c.args.key === "zaviv.owed.registrations")),
      "the owed registrations looked for");
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    const drafts = server.requests("GET", "/api/v1/device/fiscal-draft").map((r) => new URL(r.path, server.url).searchParams.get("order_id"));
    assert.deepEqual(drafts, ["o-1"], "shop 2 asked for its own sale's draft alone");
    assert.deepEqual(server.requests("POST", SALES).map((r) => r.body.items.map((i) => i.variant_id).join()), ["v-non"], "shop 2's own sale alone");
    assert.equal(await counted(page, "__registered"), 1, "registered shop 2's sale alone");
    for (const seen of ["Mahsulot 03 ×1", "Mahsulot 01 ×1", "Mahsulot 02 ×1", "Non ×1", "A-77", "Server to'langan savdoni qabul qilmadi", "Malika kassirning"])
      assert.equal(await page.getByText(seen, { exact: false }).count(), 0, `nothing of shop 1 shown: ${seen}`);
    assert.equal(await page.getByRole("button", { name: "Qayta savatga qo'shish" }).count(), 0);
  },
};


/* A cart paid again: each purchase the cashier has not seen through is asked about, by its keys. */

const WORDS = {
  uz: {
    pay: "To'lov (F4)", dialog: /^To'lov$/, confirm: "To'lovni tasdiqlash", done: "Savdo yakunlandi", next: "Yangi savdo",
    before: "Bu xarid kassa qayta ishga tushishidan oldin to'langan.", clear: "Tozalash", ringAgain: "Qayta savatga qo'shish",
    refused: "Server to'langan savdoni qabul qilmadi", empty: "Mahsulot tanlang yoki shtrix-kodni skanerlang",
    askedBefore: (held, n) => `${held} kassa qayta ishga tushishidan oldin to'langan xaridda bor edi: chek № ${n}`,
  },
  ru: {
    pay: "Оплата (F4)", dialog: /^Оплата$/, confirm: "Подтвердить оплату", done: "Продажа завершена", next: "Новая продажа",
    before: "Эта покупка оплачена до перезапуска кассы.", clear: "Очистить", ringAgain: "Снова добавить в корзину",
    refused: "Сервер не принял оплаченную продажу", empty: "Выберите товар или отсканируйте штрих-код",
    askedBefore: (held, n) => `${held} было в покупке, оплаченной до перезапуска кассы: чек № ${n}`,
  },
};
const question = (page, lang = "uz") => page.getByRole("alertdialog", { name: lang === "ru" ? "Это та же покупка?" : "Bu o'sha xaridmi?" });
const cartLines = (page) => page.locator("ul.cart-lines > li:not(.muted)");
const inLanguage = (page, lang) => page.addInitScript((l) => localStorage.setItem("pelvarok.lang", l), lang);

/** The window dies once the shop has booked the sale, before its answer reaches the page. */
function diesBeforeTheAnswer() {
  const before = window.__fakeShell.route;
  window.__fakeShell.route = (cmd, args) => {
    if (window.__frozen) return { ok: new Promise(() => {}) };
    if (cmd === "api_fetch" && args.method === "POST" && args.path === "/api/v1/store/pos/sales" && !sessionStorage.getItem("__died")) {
      return {
        ok: window.__fakeShell.forward(args).then(() => {
          sessionStorage.setItem("__died", "1");
          window.__frozen = true;
          location.reload();
          return new Promise(() => {});
        }),
      };
    }
    return before?.(cmd, args);
  };
}

/** Rings up the goods named (each tile once) and presses F4. */
async function ringAndPay(page, names) {
  for (const name of names) await page.getByRole("button", { name: new RegExp(`^${name}\\b`) }).click();
  await waitUntil(async () => (await cartLines(page).count()) === names.length, "the cart's lines");
  await page.keyboard.press("F4");
}

/** Confirms the payment dialog, and waits for the window to die as the case's script makes it. */
async function confirmAndDie(page, w) {
  await page.getByRole("dialog", { name: w.dialog }).getByRole("button", { name: w.confirm }).click();
  await waitUntil(() => page.evaluate(() => sessionStorage.getItem("__died") === "1").catch(() => false), "the window to die");
}

/** The receipt after the start, said to be paid before the restart; the cashier goes on from it. */
async function seeReceiptPaidBefore(page, w, number) {
  const receipt = page.getByRole("dialog", { name: w.done });
  await receipt.getByText(w.before, { exact: false }).waitFor();
  await receipt.getByText(number, { exact: false }).first().waitFor();
  await receipt.getByRole("button", { name: w.next }).click();
  await receipt.waitFor({ state: "detached" });
}

async function settledCounts(page, server, sales) {
  await waitUntil(async () => (await counted(page, "__registered")) === sales, `${sales} registered`);
  await waitUntil(async () => (await counted(page, "__printed")) === sales, `${sales} printed`);
  assert.equal(server.state.pos.sales.length, sales, "booked once each");
  assert.equal(await counted(page, "__registered"), sales, "registered once each");
  assert.equal(await counted(page, "__printed"), sales, "printed once each");
}

// The shop booked the sale and the window died before its answer reached the page: the start's own completion
// learns the booking and shows it as paid before the restart, and the same loaf paid again is asked about,
// naming that receipt; "that was it" books nothing.
const diedBeforeTheAnswer = ["uz", "ru"].map((lang) => ({
  name: `the shell (${lang}), the window dies after the shop booked the sale, before its answer reached the page: the same loaf paid again is asked about by its receipt, never booked again`,
  async run({ page, context, server }) {
    const w = WORDS[lang];
    await inLanguage(page, lang);
    await tillInTheShell(page, context, server, diesBeforeTheAnswer);
    await ringAndPay(page, ["Non"]);
    await confirmAndDie(page, w);
    await seeReceiptPaidBefore(page, w, "A-1001");
    await ringAndPay(page, ["Non"]);
    await question(page, lang).getByText(w.askedBefore("Non ×1", "A-1001"), { exact: false }).waitFor();
    assert.equal(await page.getByRole("dialog", { name: w.dialog }).count(), 0, "no payment before the answer");
    await answerHeldByKey(page, "takeOut", lang);
    await page.getByText(w.empty).waitFor();
    assert.equal(await page.getByRole("dialog", { name: w.dialog }).count(), 0, "nothing to pay");
    await settledCounts(page, server, 1);
    assert.equal(server.requests("POST", SALES).length, 2, "the sale and the start's completion of it");
  },
}));

// Two purchases paid before two deaths, their receipts seen: both rung up in one cart, each is asked about in
// turn by its own receipt, and neither is booked again.
const twoPaidBefore = {
  name: "the shell, two purchases each paid before a death and their receipts seen: one cart of both asks about each in turn, and books neither again",
  async run({ page, context, server }) {
    const w = WORDS.uz;
    await tillInTheShell(page, context, server, diesAtTheAnswer);
    await ringAndPay(page, ["Non"]);
    await confirmAndDie(page, w);
    await seeReceiptPaidBefore(page, w, "A-1001");
    await page.evaluate(() => sessionStorage.removeItem("__died"));
    await ringAndPay(page, ["Mahsulot 01"]);
    await confirmAndDie(page, w);
    await seeReceiptPaidBefore(page, w, "A-1002");
    await ringAndPay(page, ["Non", "Mahsulot 01"]);
    await question(page).getByText(w.askedBefore("Non ×1", "A-1001"), { exact: false }).waitFor();
    await answerHeldByKey(page, "takeOut");
    await question(page).getByText(w.askedBefore("Mahsulot 01 ×1", "A-1002"), { exact: false }).waitFor();
    await answerHeldByKey(page, "takeOut");
    await page.getByText(w.empty).waitFor();
    assert.equal(await page.getByRole("dialog", { name: w.dialog }).count(), 0, "nothing to pay");
    await settledCounts(page, server, 2);
  },
};

// The question closes on Esc as nothing answered: the cart stays, nothing is paid, and it is asked again,
// after another death too, until the cashier answers.
const escAndDieAgain = {
  name: "the shell, the question about a purchase paid before the restart closed by Esc: the cart stays unpaid, and after a second death the same loaf is asked about again",
  async run({ page, context, server }) {
    const w = WORDS.uz;
    await loafDiesAtAnswer(page, context, server);
    await seeReceiptPaidBefore(page, w, "A-1001");
    await ringAndPay(page, ["Non"]);
    await question(page).getByText(w.askedBefore("Non ×1", "A-1001"), { exact: false }).waitFor();
    await page.keyboard.press("Escape");
    await question(page).waitFor({ state: "detached" });
    assert.equal(await page.getByRole("dialog", { name: w.dialog }).count(), 0, "no payment");
    assert.equal(await cartLines(page).count(), 1, "the cart as it was");
    await page.keyboard.press("F4");
    await question(page).getByText(w.askedBefore("Non ×1", "A-1001"), { exact: false }).waitFor();
    await page.keyboard.press("Escape");
    await question(page).waitFor({ state: "detached" });
    // The window dies again with the question unanswered.
    await page.reload();
    await ringAndPay(page, ["Non"]);
    await question(page).getByText(w.askedBefore("Non ×1", "A-1001"), { exact: false }).waitFor();
    await answerHeldByKey(page, "takeOut");
    await page.getByText(w.empty).waitFor();
    await settledCounts(page, server, 1);
  },
};

// The offline cashier's sale recorded, and the window dead before its receipt was shown: after the start the
// receipt is shown, and the same cart is asked about before it is recorded again.
const offlineDied = {
  name: "the shell's offline cashier, the window dies once the journal has the sale: after the start the same cart is asked about, never recorded again",
  async run({ page, server }) {
    await openOffline(page, server, { journal_record_sale: { ok: { ...recordedLoaf, device_seq: 17 } } });
    // Added after the shell's own script, which it wraps, and taken in by a start.
    await page.addInitScript(() => {
      const before = window.__fakeShell.route;
      window.__fakeShell.route = (cmd, args) => {
        if (window.__frozen) return { ok: new Promise(() => {}) };
        if (cmd === "journal_record_sale") {
          const ids = new Set(JSON.parse(sessionStorage.getItem("__recorded") ?? "[]")).add(args.input.client_sale_id);
          sessionStorage.setItem("__recorded", JSON.stringify([...ids]));
          if (!sessionStorage.getItem("__died")) {
            sessionStorage.setItem("__died", "1");
            window.__frozen = true;
            setTimeout(() => location.reload(), 0);
            return { ok: new Promise(() => {}) };
          }
        }
        return before?.(cmd, args);
      };
    });
    await page.reload();
    await page.getByText("Offline rejim").waitFor();
    await page.getByRole("button", { name: /^Non/ }).click();
    await page.keyboard.press("F4");
    const pay = page.getByRole("dialog", { name: "To'lov" });
    await pay.getByLabel("Mijoz bergan summa").fill("10000");
    await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    await waitUntil(() => page.evaluate(() => sessionStorage.getItem("__died") === "1").catch(() => false), "the window to die");
    const receipt = page.getByRole("dialog", { name: "Offline savdo № 17" });
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    await page.getByRole("button", { name: /^Non/ }).click();
    await page.keyboard.press("F4");
    await question(page).getByText("Non ×1 kassa qayta ishga tushishidan oldin to'langan xaridda bor edi", { exact: false }).waitFor();
    await answerHeldByKey(page, "takeOut");
    assert.equal(await pay.count(), 0, "nothing to pay");
    const ids = await page.evaluate(() => JSON.parse(sessionStorage.getItem("__recorded") ?? "[]"));
    assert.equal(ids.length, 1, "one sale in the journal");
  },
};

// A kept loaf refused while it is still in the cart was never booked: the cart's payment is not asked about it,
// it is booked once, and its refusal goes with that payment.
const refusedInTheCart = {
  name: "the till, a kept loaf refused while still in the cart: its payment is not asked about, booked once, and the refusal goes with it",
  async run({ page, server }) {
    await loafLostInTheCart(page, server);
    await refuseTries(server, [[409, { error: { code: "shift_not_open", message: "Smena ochiq emas" } }, 1]]);
    const notice = page.getByRole("alert").filter({ hasText: WORDS.uz.refused });
    await notice.waitFor();
    server.state.faults.delete(`POST ${SALES}`);
    await page.keyboard.press("F4");
    const pay = page.getByRole("dialog", { name: "To'lov" });
    await pay.waitFor();
    assert.equal(await question(page).count(), 0, "not asked about a purchase nobody booked");
    await pay.getByLabel("Mijoz bergan summa").fill("10000");
    await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    await page.getByRole("dialog", { name: "Savdo yakunlandi" }).waitFor();
    await notice.waitFor({ state: "detached" });
    assert.equal(server.state.pos.sales.length, 1, "booked once");
  },
};

// A refused purchase rung up again after a start that showed another purchase's receipt with the same loaf: its
// lines are that refused purchase, not the one paid before; the shop receives them all.
const refusedRungAfterStart = ["uz", "ru"].map((lang) => ({
  name: `the shell (${lang}), a refused purchase rung up again after a start that showed a receipt with the same loaf: none of its lines is taken out, the shop books it whole`,
  async run({ page, context, server }) {
    const w = WORDS[lang];
    await inLanguage(page, lang);
    await tillInTheShell(page, context, server, diesAtTheAnswer);
    // The window lives through the refusal (whose attempt is let go of as a booking's is), and dies at the loaf's answer.
    await page.evaluate(() => sessionStorage.setItem("__died", "not yet"));
    await ringAndPay(page, ["Non", "Mahsulot 05"]);
    server.fault("POST", SALES, 500, null, -1);
    await page.getByRole("dialog", { name: w.dialog }).getByRole("button", { name: w.confirm }).click();
    await page.getByRole("dialog", { name: w.dialog }).getByRole("alert").first().waitFor();
    await page.keyboard.press("Escape");
    await refuseTries(server, [[409, { error: { code: "shift_not_open", message: "Smena ochiq emas" } }, 1]]);
    const notice = page.getByRole("alert").filter({ hasText: w.refused });
    await notice.waitFor();
    server.state.faults.delete(`POST ${SALES}`);
    await page.getByRole("button", { name: w.clear }).click();
    await page.evaluate(() => sessionStorage.removeItem("__died"));
    await ringAndPay(page, ["Non"]);
    await confirmAndDie(page, w);
    await seeReceiptPaidBefore(page, w, "A-1001");
    await notice.getByRole("button", { name: w.ringAgain }).click();
    await waitUntil(async () => (await cartLines(page).count()) === 2, "the refused lines in the cart");
    await page.keyboard.press("F4");
    const pay = page.getByRole("dialog", { name: w.dialog });
    await pay.waitFor();
    assert.equal(await question(page, lang).count(), 0, "its lines are the refused purchase's");
    await pay.getByRole("button", { name: w.confirm }).click();
    await page.getByRole("dialog", { name: w.done }).getByText("A-1002", { exact: false }).first().waitFor();
    const last = server.state.pos.sales.at(-1).body.items.map((i) => i.variant_id).sort();
    assert.deepEqual(last, ["v-m05", "v-non"], "the refused purchase whole");
    await settledCounts(page, server, 2);
  },
}));

// Refused while its payment dialog stays open, then paid again in that dialog: the shop books it once, and the
// refusal (with its button to ring it up again) is gone.
const refusedPaidInItsDialog = {
  name: "the till, a kept sale refused while its payment dialog is open, then paid again there: booked once, and its refusal no longer told",
  async run({ page, server }) {
    const { pay, confirm } = await loafKeptInItsDialog(page, server);
    await refuseTries(server, [[409, { error: { code: "insufficient_stock", message: "Omborda yetarli emas" } }, 1]]);
    // Told behind the dialog, where the cashier meets it once the dialog is gone.
    await waitUntil(async () => "zaviv.owed.refusals" in (await kept(page)), "the refusal told");
    server.state.faults.delete(`POST ${SALES}`);
    await confirm.click();
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.waitFor();
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    await page.getByRole("alert").filter({ hasText: WORDS.uz.refused }).waitFor({ state: "detached" });
    assert.equal(await page.getByRole("button", { name: WORDS.uz.ringAgain }).count(), 0, "nothing to ring up again");
    assert.equal(server.state.pos.sales.length, 1, "booked once");
    await waitUntil(async () => !("zaviv.owed.refusals" in (await kept(page))), "no refusal kept");
  },
};

export default [unpairedFromShopOne, ...refusedAcross, refusalAskedAgain, twoRefused, noOverlap, otherPayment, elsewhere, diedAtAnswer, notASale, paidAgainAfterStart,
  printedElsewhere, learntAgainAfterSeen, ...killedInThePrint, countFailsAfterStart, shiftClosedMeanwhile,
  ...diedBeforeTheAnswer, twoPaidBefore, escAndDieAgain, offlineDied, refusedInTheCart, ...refusedRungAfterStart, refusedPaidInItsDialog];
