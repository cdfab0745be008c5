// One purchase, one sale at the till after a lost reply: the lines choice on the booked sale's
// receipt is the cashier's and stays until made, and inside the shell the offline cashier asks
// whether its next purchase is the online sale that got no answer; a purchase said to be that
// sale is not sold again, but completed under its key once the server answers.
import assert from "node:assert/strict";
import { chunksWithImports, fakeShell, grantTillSidePaths, waitUntil } from "./harness.mjs";
import { signIn } from "./sales.cases.mjs";
import { offlineCore, signInCashier } from "./till-fixtures.mjs";

const SALES = "/api/v1/store/pos/sales";
const LOST = "Server bilan aloqa yo'q";
const BOOKED = "Javobi yo'qolgan avvalgi so'rov bajarilgan: ";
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
async function answer(page, name) {
  const question = page.getByRole("alertdialog", { name: "Yana yuborilsinmi?" });
  await question.waitFor();
  const button = question.getByRole("button", { name, exact: true });
  await waitUntil(() => focused(question.getByRole("button").first()), "the question's first answer to take the focus");
  if (!(await focused(button))) await page.keyboard.press("Tab");
  await waitUntil(() => focused(button), `the focus on "${name}"`);
  await page.keyboard.press("Enter");
  await question.waitFor({ state: "detached" });
  return question;
}

const lineChoice = {
  name: "the till, a lost sale learnt under a grown cart: Escape, a click outside and the next sale leave the lines choice on the screen until the cashier makes it",
  async run({ page, server }) {
    grantTillSidePaths(server);
    await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
    await page.getByRole("button", { name: /^Non\b/ }).click();
    const confirm = await payAtTill(page, "10000");
    // The browser sends a POST again on a connection closed unanswered: every send is lost until the failure shows.
    server.fault("POST", SALES, "booked", null, -1);
    await confirm.click();
    await page.getByText(LOST, { exact: false }).first().waitFor();
    server.state.faults.delete(`POST ${SALES}`);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "To'lov" }).waitFor({ state: "detached" });
    await page.getByRole("button", { name: /^Mahsulot 01\b/ }).click();
    await waitUntil(async () => (await cartLines(page).count()) === 2, "the second line in the cart");
    await (await payAtTill(page, "100000")).click();
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.getByText(BOOKED, { exact: false }).filter({ hasText: "Non ×1" }).waitFor();
    const take = receipt.getByRole("button", { name: "O'sha edi: olib tashlash" });
    await waitUntil(() => focused(take), "the choice to take the focus");
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 5);
    assert.equal(await receipt.getByRole("button", { name: "Yangi savdo" }).isDisabled(), true, "no next sale before the choice");
    assert.equal(await take.isVisible(), true, "the choice stays on the screen");
    assert.equal(server.state.pos.sales.length, 1);
    await take.focus();
    await page.keyboard.press("Enter");
    await waitUntil(async () => (await cartLines(page).count()) === 1, "the booked line out of the cart");
    await page.keyboard.press("Escape");
    await receipt.waitFor({ state: "detached" });
    await (await payAtTill(page, "100000")).click();
    await waitUntil(() => server.state.pos.sales.length === 2, "the rest of the cart sold");
    assert.deepEqual(server.requests("POST", SALES).at(-1).body.items.map((i) => i.variant_id), ["v-m01"], "the loaf sold once");
  },
};

const recordedSales = (page) => page.evaluate(() => window.__fakeShell.calls.filter((c) => c.cmd === "journal_record_sale").length);

/** The till inside the shell, its requests passed to the fake server. */
async function tillInTheShell(page, context, server) {
  await signInCashier(context, server);
  await page.addInitScript(fakeShell, { proxy: true, answers: offlineCore() });
  await page.goto(server.url + "/pos");
}

/** An online sale of one loaf in the shell whose reply is lost turns the till offline. */
async function loafLostInTheShell(page, context, server, fault) {
  await tillInTheShell(page, context, server);
  await page.getByRole("button", { name: /^Non\b/ }).click();
  await page.keyboard.press("F4");
  server.fault("POST", SALES, fault, null, -1);
  await page.getByRole("dialog", { name: "To'lov" }).getByRole("button", { name: "To'lovni tasdiqlash" }).click();
  await page.getByText("Offline rejim").waitFor();
  server.state.faults.delete(`POST ${SALES}`);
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
    const question = page.getByRole("alertdialog", { name: "Yana yuborilsinmi?" });
    // The online sale's lines and total, at the server's price.
    await question.getByText("Non ×1 — 5\u00a0000", { exact: false }).waitFor();
    await answer(page, "O'sha so'rov");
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
      if (n === 1) await answer(page, "Yangi so'rov");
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

export default [lineChoice, ...samePurchase, otherPurchase, keptReceipt];
