// One purchase, one sale at the till after a lost reply: the lines choice on the booked sale's
// receipt is the cashier's and stays until made, and inside the shell the offline cashier asks
// whether its next purchase is the online sale that got no answer; a purchase said to be that
// sale is not sold again, but completed under its key once the server answers.
import assert from "node:assert/strict";
import { chunksWithImports, fakeShell, grantTillSidePaths, waitUntil } from "./harness.mjs";
import { signIn } from "./sales.cases.mjs";
import { answerHeldByKey, offlineCore, signInCashier } from "./till-fixtures.mjs";

const SALES = "/api/v1/store/pos/sales";
const LOST = "Server bilan aloqa yo'q";
const cartLines = (page) => page.locator("ul.cart-lines > li:not(.muted)");
const keysOf = (server) => server.requests("POST", SALES).map((r) => r.headers["idempotency-key"]);
const focused = (b) => b.evaluate((el) => el === document.activeElement);

async function payAtTill(page, tendered) {
  await page.getByRole("button", { name: "To'lov (F4)" }).click();
  const pay = page.getByRole("dialog", { name: "To'lov" });
  await pay.getByLabel("Mijoz bergan summa").fill(tendered);
  return pay.getByRole("button", { name: "To'lovni tasdiqlash" });
}

/** The page's question before the same sale goes out again, answered by keys from its first answer. */
export async function answer(page, name, title = "Yana yuborilsinmi?") {
  const question = page.getByRole("alertdialog", { name: title });
  await question.waitFor();
  const button = question.getByRole("button", { name, exact: true });
  await waitUntil(() => focused(question.getByRole("button").first()), "the question's first answer to take the focus");
  if (!(await focused(button))) await page.keyboard.press("Tab");
  await waitUntil(() => focused(button), `the focus on "${name}"`);
  await page.keyboard.press("Enter");
  await question.waitFor({ state: "detached" });
  return question;
}

// The cashier busy with a grown cart when the till completes the lost loaf by itself: a notice opens its
// receipt, and the grown cart is a sale of its own under another key.
const lineChoice = {
  name: "the till, a lost sale completed by the till while the cashier rings up more: a notice opens its receipt, and the next payment asks whether the loaf is that purchase; \"a new one\" is a sale of its own",
  async run({ page, server }) {
    grantTillSidePaths(server);
    await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
    await page.getByRole("button", { name: /^Non\b/ }).click();
    const confirm = await payAtTill(page, "10000");
    // The browser sends a POST again on a connection closed unanswered: every send is lost until the failure shows.
    server.fault("POST", SALES, "booked", null, -1);
    await confirm.click();
    await page.getByText(LOST, { exact: false }).first().waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "To'lov" }).waitFor({ state: "detached" });
    await page.getByRole("button", { name: /^Mahsulot 01\b/ }).click();
    await waitUntil(async () => (await cartLines(page).count()) === 2, "the second line in the cart");
    server.state.faults.delete(`POST ${SALES}`);
    const notice = page.getByRole("status").filter({ hasText: "Javobi kelmagan savdo yakunlandi: chek № A-1001." });
    await notice.waitFor();
    assert.equal(server.state.pos.sales.length, 1, "the loaf once");
    assert.equal(await cartLines(page).count(), 2, "the cart the cashier is ringing up stays");
    await notice.getByRole("button", { name: "Chekni ochish" }).click();
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.getByText("A-1001", { exact: false }).first().waitFor();
    await page.keyboard.press("Escape");
    await receipt.waitFor({ state: "detached" });
    // The grown cart still holds the loaf the till completed: asked first whether it is that purchase.
    await page.getByRole("button", { name: "To'lov (F4)" }).click();
    await answerHeldByKey(page, "keep");
    const pay = page.getByRole("dialog", { name: "To'lov" });
    await pay.getByLabel("Mijoz bergan summa").fill("100000");
    await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    await waitUntil(() => server.state.pos.sales.length === 2, "the grown cart sold");
    assert.equal(new Set(keysOf(server)).size, 2, "under a key of its own");
  },
};

const recordedSales = (page) => page.evaluate(() => window.__fakeShell.calls.filter((c) => c.cmd === "journal_record_sale").length);

/** The till inside the shell, its requests passed to the fake server. */
async function tillInTheShell(page, context, server) {
  await signInCashier(context, server);
  await page.addInitScript(fakeShell, { proxy: true, answers: offlineCore() });
  await page.goto(server.url + "/pos");
}

/** An online sale of one loaf in the shell whose reply is lost as the shop goes (its session's read is lost too) turns the till offline. */
async function loafLostInTheShell(page, context, server, fault) {
  await tillInTheShell(page, context, server);
  await page.getByRole("button", { name: /^Non\b/ }).click();
  await page.keyboard.press("F4");
  server.fault("POST", SALES, fault, null, -1);
  server.fault("GET", "/api/v1/me", 0, null, -1);
  await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
  await page.getByText("Offline rejim").waitFor();
  server.state.faults.delete(`POST ${SALES}`);
  server.state.faults.delete("GET /api/v1/me");
}

/** The core's next pass reached the server: the online cashier comes back. */
const serverBack = (page) =>
  page.evaluate(() =>
    window.__fakeShell.emit("desktop://sync", { online: true, sent: 0, synced: 0, conflicts: 0, grant_renewed: false, signed_out: false,
      update_required: false, error: null }),
  );

// Whether the lost sale reached the server or not, the purchase said to be that sale is one sale.
const samePurchase = [
  { lost: "booked", how: "booked with its reply lost" },
  { lost: 0, how: "never read by the server" },
].map(({ lost, how }) => ({
  name: `the shell, an online sale ${how}: the offline cashier asks before the next sale, "that purchase" makes no second sale, and the server's answer completes it under its key`,
  async run({ page, context, server }) {
    await loafLostInTheShell(page, context, server, lost);
    await page.getByRole("button", { name: /^Non/ }).click();
    await page.keyboard.press("F4");
    // Asked in the till's words, of a purchase.
    const question = page.getByRole("alertdialog", { name: "Bu o'sha xaridmi?" });
    // The online sale's lines and total, at the server's price.
    await question.getByText("Non ×1 — 5\u00a0000", { exact: false }).waitFor();
    await answer(page, "O'sha xarid", "Bu o'sha xaridmi?");
    // The cashier goes on with the next customer at once.
    await waitUntil(() => page.getByLabel("Mahsulot qidirish").evaluate((el) => el === document.activeElement), "the focus in the search field");
    await page.getByText("Non ×1: qayta sotilmadi.", { exact: false }).waitFor();
    assert.equal(await page.getByRole("dialog", { name: "To'lov" }).count(), 0, "no payment is taken again");
    assert.equal(await recordedSales(page), 0, "no offline sale");
    await serverBack(page);
    await page.getByRole("dialog", { name: "Savdo yakunlandi" }).waitFor();
    assert.equal(server.state.pos.sales.length, 1, "one sale");
    assert.equal(new Set(keysOf(server)).size, 1, "under the lost sale's key");
    assert.equal(await recordedSales(page), 0);
  },
}));

const otherPurchase = {
  name: "the shell, an online sale booked with its reply lost: \"another purchase\" at the offline cashier is sold offline, and the next is not asked about",
  async run({ page, context, server }) {
    await loafLostInTheShell(page, context, server, "booked");
    for (const n of [1, 2]) {
      await page.getByRole("button", { name: /^Non/ }).click();
      await page.keyboard.press("F4");
      if (n === 1) await answer(page, "Yangi xarid", "Bu o'sha xaridmi?");
      await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await waitUntil(async () => (await recordedSales(page)) === n, `offline sale ${n}`);
      const receipt = page.getByRole("dialog", { name: "Offline savdo № 10" });
      await receipt.getByRole("button", { name: "Yangi savdo" }).click();
      await receipt.waitFor({ state: "detached" });
    }
    assert.equal(server.state.pos.sales.length, 1, "the lost one alone online");
  },
};

// The server back at the moment of the offline confirm: the online cashier takes over, and the
// receipt of the sale kept offline stays on the screen until the cashier goes on.
const keptReceipt = {
  name: "the shell, the server back while an offline sale is confirmed: its receipt stays shown over the online cashier, one sale",
  async run({ page, context, server }) {
    await tillInTheShell(page, context, server);
    await page.getByRole("button", { name: /^Non\b/ }).waitFor();
    // The till's page comes from the program, a browser's from the network: fetched while it is there.
    await page.evaluate((files) => Promise.all(files.map((f) => import(f))).then(() => true), chunksWithImports(["OfflineReceiptDialog", "dist"]));
    await context.setOffline(true);
    await page.getByText("Offline rejim").waitFor();
    await page.getByRole("button", { name: /^Non/ }).click();
    await page.keyboard.press("F4");
    // The core answers the sale once the server is back.
    await page.evaluate(() => (window.__fakeShell.answers.journal_record_sale.hold = true));
    await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    await context.setOffline(false);
    await page.getByText("Offline rejim").waitFor({ state: "detached" });
    await page.evaluate(() => window.__fakeShell.release("journal_record_sale"));
    const receipt = page.getByRole("dialog", { name: "Offline savdo № 10" });
    await receipt.waitFor();
    await page.locator(".pos-bottom-bar").waitFor({ state: "attached" });
    assert.equal(await recordedSales(page), 1, "one sale");
    await receipt.getByRole("button", { name: "Yangi savdo" }).click();
    await receipt.waitFor({ state: "detached" });
    assert.equal(await recordedSales(page), 1);
  },
};

const saleKeys = (server) => server.state.pos.sales.map((s) => s.body.items.map((i) => i.variant_id).join("+"));

/** A loaf confirmed at the till in a browser, its first send failing as `fault` says; the dialog closed, the cart left as it was. */
async function loafConfirmed(page, server, fault, times = -1) {
  grantTillSidePaths(server);
  await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
  await page.getByRole("button", { name: /^Non\b/ }).click();
  const confirm = await payAtTill(page, "10000");
  server.fault("POST", SALES, fault, null, times);
  await confirm.click();
}

/** The `n` sends held at the shop (at least: a page reloaded leaves its own held) let go, with the shop answering again. */
async function shopBack(server, n) {
  await waitUntil(() => server.state.held.length >= n, `${n} sends held at the shop`);
  server.state.faults.delete(`POST ${SALES}`);
  server.release();
}

const onlySentBody = (server) =>
  new Set(server.requests("POST", SALES).map((r) => r.headers["idempotency-key"] + JSON.stringify(r.body))).size === new Set(keysOf(server)).size;

// A confirmed sale whose answer is unknown while the till stays online (a 500, a reply lost, a request
// never read) is tried again by the till with no press, under its own key with its kept body; the next
// customer's goods, paid while that try is still held at the shop, go under a key of their own. Once
// the shop answers, each is booked once.
const completedByItself = [
  { fault: 500, how: "answered 500" },
  { fault: "booked", how: "booked with its reply lost" },
  { fault: 0, how: "never read" },
].map(({ fault, how }) => ({
  name: `the till, a sale ${how} while the shop stays reachable: tried again by the till with no press, and the next customer's goods are a sale of their own`,
  async run({ page, server }) {
    // Every send fails so until the case holds them: the browser's own resend of a dropped request too.
    await loafConfirmed(page, server, fault);
    const pay = page.getByRole("dialog", { name: "To'lov" });
    await pay.getByRole("alert").first().waitFor();
    server.fault("POST", SALES, "held", null, -1);
    // The till's own try: no press since the failed one.
    await waitUntil(() => server.state.held.length === 1, "the till to send the loaf again by itself");
    assert.equal(new Set(keysOf(server)).size, 1, "under its own key");
    await page.keyboard.press("Escape");
    await pay.waitFor({ state: "detached" });
    // Shown wherever the cashier is while it is being completed.
    await page.getByText("Non ×1 — 5\u00a0000\u00a0so'm: to'langan savdoga server hali javob bermadi", { exact: false }).waitFor();
    await page.getByRole("button", { name: "Tozalash" }).click();
    await page.getByRole("button", { name: /^Mahsulot 01\b/ }).click();
    await (await payAtTill(page, "100000")).click();
    await shopBack(server, 2);
    await waitUntil(() => server.state.pos.sales.length === 2, "the loaf and the next customer's goods");
    assert.deepEqual(saleKeys(server).sort(), ["v-m01", "v-non"], "each once");
    assert.equal(new Set(keysOf(server)).size, 2, "the next sale under a key of its own");
    assert.ok(onlySentBody(server), "one body per key");
    await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
    assert.equal(await page.getByTestId("receipt").getByText("Mahsulot 01", { exact: false }).count(), 1, "the next customer's own receipt");
  },
}));

// Two purchases lost in a row: each is completed under its own key with its own body, and no receipt stands for the other.
const twoLost = {
  name: "the till, two purchases lost in a row: each completed once under its own key when the shop is back",
  async run({ page, server }) {
    await loafConfirmed(page, server, "booked");
    await page.getByText(LOST, { exact: false }).first().waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Tozalash" }).click();
    server.state.faults.delete(`POST ${SALES}`);
    server.fault("POST", SALES, 0, null, -1);
    await page.getByRole("button", { name: /^Mahsulot 01\b/ }).click();
    await (await payAtTill(page, "100000")).click();
    await page.getByText(LOST, { exact: false }).first().waitFor();
    await page.keyboard.press("Escape");
    // Both are shown as being completed, with their lines.
    await page.getByText("Non ×1 — 5\u00a0000\u00a0so'm: to'langan savdoga server hali javob bermadi", { exact: false }).waitFor();
    await page.getByText("Mahsulot 01 ×1", { exact: false }).first().waitFor();
    server.state.faults.delete(`POST ${SALES}`);
    await waitUntil(() => server.state.pos.sales.length === 2, "both completed");
    assert.deepEqual(saleKeys(server).sort(), ["v-m01", "v-non"]);
    assert.equal(new Set(server.requests("POST", SALES).map((r) => r.headers["idempotency-key"] + JSON.stringify(r.body.items))).size, 2, "one body per key");
  },
};

// A refusal for good: a notice that stays until the cashier acts, naming the lines and the total; ringing them up again puts them back.
const refusedForGood = {
  name: "the till, a lost sale refused for good when completed: a notice names its lines and total until the cashier rings them up again",
  async run({ page, server }) {
    await loafConfirmed(page, server, 0);
    await page.getByText(LOST, { exact: false }).first().waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Tozalash" }).click();
    server.state.faults.delete(`POST ${SALES}`);
    server.fault("POST", SALES, 409, { error: { code: "shift_closed", message: "Smena yopilgan" } }, 1);
    const notice = page.getByRole("alert").filter({ hasText: "Server to'langan savdoni qabul qilmadi: Non ×1 — 5\u00a0000\u00a0so'm." });
    await notice.waitFor();
    assert.match(await notice.textContent(), /Mahsulot mijozga berilgan bo'lishi mumkin/);
    await page.mouse.click(5, 5);
    assert.equal(await notice.isVisible(), true, "it stays");
    await notice.getByRole("button", { name: "Qayta savatga qo'shish" }).click();
    await waitUntil(async () => (await cartLines(page).count()) === 1, "the loaf back in the cart");
    await notice.waitFor({ state: "detached" });
    assert.equal(server.state.pos.sales.length, 0);
  },
};

// "That purchase" answered for a lost sale, then the page reloaded with the shop back: the answer does
// not live in memory only; the till completes the kept sale at its start, before any press, and the next
// customer's same goods are a sale of their own. Across the first reload, the cart emptied before it is
// still other input: "a new one" is the suggested answer.
const afterReload = {
  name: "the till, a lost sale answered \"the same\" and the page reloaded with the shop back: completed once under its key before any press, and the other input since survives a reload",
  async run({ page, server }) {
    await loafConfirmed(page, server, "booked");
    await page.getByText(LOST, { exact: false }).first().waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Tozalash" }).click();
    await page.reload();
    await page.getByText("Non ×1 — 5\u00a0000\u00a0so'm: to'langan savdoga", { exact: false }).waitFor();
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await (await payAtTill(page, "10000")).click();
    const question = page.getByRole("alertdialog", { name: "Yana yuborilsinmi?" });
    await question.waitFor();
    await waitUntil(() => focused(question.getByRole("button", { name: "Yangi so'rov", exact: true })), '"a new one" suggested');
    await page.keyboard.press("Tab");
    await waitUntil(() => focused(question.getByRole("button", { name: "O'sha so'rov", exact: true })), 'the focus on "the same"');
    await page.keyboard.press("Enter");
    // The kept loaf goes again under its key, and its reply is lost again.
    await page.getByText(LOST, { exact: false }).first().waitFor();
    assert.equal(new Set(keysOf(server)).size, 1);
    server.fault("POST", SALES, "held", null, -1);
    await page.reload();
    await shopBack(server, 1);
    // Completed at the start on an idle till: its receipt.
    await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
    assert.equal(server.state.pos.sales.length, 1, "once");
    assert.equal(new Set(keysOf(server)).size, 1, "under its key");
    await page.keyboard.press("Escape");
    await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor({ state: "detached" });
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await (await payAtTill(page, "10000")).click();
    await waitUntil(() => server.state.pos.sales.length === 2, "the next customer's loaf");
    assert.equal(await question.count(), 0, "not asked: the lost one is answered");
    assert.equal(new Set(keysOf(server)).size, 2);
  },
};

export default [lineChoice, ...samePurchase, otherPurchase, keptReceipt, ...completedByItself, twoLost, refusedForGood, afterReload];
