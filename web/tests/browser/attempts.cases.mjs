// Browser cases of what the user answered and did about a request whose reply was lost, counted in
// bookings at the fake shop: the question's suggested answer follows what was done since, a send with
// other input while one runs waits for it, the same input is asked about after a refusal under the
// open attempt, "a new one" tells the earlier booking and stands while the server is down, the tab's
// lines follow the same rule, and an open attempt outlives a reload but not the session.
import assert from "node:assert/strict";
import { waitUntil } from "./harness.mjs";
import { answerHeldByKey } from "./till-fixtures.mjs";
import {
  answer,
  bookings,
  cartLines,
  clearCart,
  closeDialogs,
  keysOf,
  loafLost,
  loavesOn,
  LOST,
  openTill,
  payAtTill,
  SALES,
  tabWithLoaf,
} from "./keys.cases.mjs";

const CASH = "/api/v1/store/pos/shifts/s-1/cash-movements";
const cash = (server) => server.state.pos.shifts.find((s) => s.id === "s-1").cash;
const DONE = "Javobi yo'qolgan avvalgi so'rov ham bajarilgan: ";

/** The cash movement dialog with this movement typed; its save button. */
async function cashMove(page, type, amount, reason = "inkassatsiya") {
  await page.getByRole("button", { name: "Smena № 12" }).click();
  await page.getByRole("menuitem", { name: "Kassaga pul kiritish / chiqarish" }).click();
  const dialog = page.getByRole("dialog", { name: "Zaviv harakati" });
  await dialog.getByRole("button", { name: type, exact: true }).click();
  await dialog.getByLabel("Summa").fill(amount);
  await dialog.getByLabel("Sabab").fill(reason);
  return dialog.getByRole("button", { name: "Saqlash" });
}

/** A press whose request the server books and whose reply is lost: the page says so. */
async function lost(page, server, save) {
  server.fault("POST", CASH, "booked", null, -1);
  await save.click();
  await page.getByText(LOST, { exact: false }).first().waitFor();
  await waitUntil(() => save.isEnabled(), "the failed attempt to settle");
  server.state.faults.delete(`POST ${CASH}`);
}

/** The held sends, `n` of them (at least: a page reloaded leaves its own held), let go with the shop reachable again. */
async function shopBack(server, n, atLeast = false) {
  await waitUntil(() => (atLeast ? server.state.held.length >= n : server.state.held.length === n), `${n} sales sent`);
  server.state.faults.delete(`POST ${SALES}`);
  server.release();
}

const noDialog = (page) => waitUntil(async () => (await page.getByRole("dialog").count()) === 0, "the dialog to close as saved");

// After a lost sale: what the cashier did since decides which answer the question suggests (Enter takes it).
const suggestedCases = [
  {
    what: "the cart emptied and the same things bought again: \"a new one\" suggested, two sales",
    between: clearCart,
    suggested: "Yangi so'rov",
    sales: 2,
  },
  {
    what: "only the payment dialog closed, the same cart paid again: \"the same\" suggested, one sale",
    between: async () => {},
    suggested: "O'sha so'rov",
    sales: 1,
  },
].map((row) => ({
  name: `the till, a lost sale, ${row.what}`,
  async run({ page, server }) {
    await loafLost(page, server, true);
    await row.between(page);
    if ((await cartLines(page).count()) === 0) await page.getByRole("button", { name: /^Non\b/ }).click();
    await (await payAtTill(page, "10000")).click();
    await answer(page, row.suggested, row.suggested);
    await shopBack(server, row.sales);
    await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
    await waitUntil(() => server.state.pos.sales.length === row.sales, `${row.sales} sales`);
    assert.equal(new Set(keysOf(server, SALES)).size, row.sales);
  },
}));

const cashCases = [
  {
    name: "a cash movement closed while it saves, another one saved meanwhile: it waits for the first and is booked itself",
    async run({ page, server }) {
      await openTill(page, server);
      const before = { ...cash(server) };
      server.fault("POST", CASH, "held", null, 1);
      await (await cashMove(page, "Chiqarish", "50 000")).click();
      await waitUntil(() => server.state.held.length === 1, "the cash-out to reach the server");
      await closeDialogs(page);
      await (await cashMove(page, "Kiritish", "100 000", "maydalash")).click();
      server.release();
      await noDialog(page);
      await waitUntil(() => cash(server).cash_in_amount === before.cash_in_amount + 10_000_000, "the cash-in to be booked");
      assert.equal(cash(server).cash_out_amount, before.cash_out_amount + 5_000_000, "the cash-out once");
      assert.equal(bookings(server, CASH), 2);
    },
  },
  {
    name: "a cash-out lost, a cash-in refused under its key and that replay lost too, the cash-out again later: asked, \"a new one\" books it",
    async run({ page, server }) {
      await openTill(page, server);
      const before = { ...cash(server) };
      await lost(page, server, await cashMove(page, "Chiqarish", "50 000"));
      await closeDialogs(page);
      // The cash-in is refused under the open key; the replay of the cash-out that follows is lost unread.
      server.fault("POST", CASH, "held", null, 1);
      await (await cashMove(page, "Kiritish", "100 000", "maydalash")).click();
      await waitUntil(() => server.state.held.length === 1, "the cash-in to reach the server");
      // Chromium may send the dropped replay again by itself: that is lost too.
      server.fault("POST", CASH, 0, null, -1);
      server.release();
      await page.getByText(LOST, { exact: false }).first().waitFor();
      server.state.faults.delete(`POST ${CASH}`);
      await closeDialogs(page);
      await (await cashMove(page, "Chiqarish", "50 000")).click();
      // Another request went under the key since: a new cash-out is the likelier.
      await answer(page, "Yangi so'rov", "Yangi so'rov");
      await noDialog(page);
      await waitUntil(() => cash(server).cash_out_amount === before.cash_out_amount + 10_000_000, "both cash-outs booked");
      assert.equal(cash(server).cash_in_amount, before.cash_in_amount, "the refused cash-in is not booked");
    },
  },
  {
    name: "a cash-out lost, corrected in the open dialog and lost again, the corrected one later answered \"a new one\": the earlier booking told as itself",
    async run({ page, server }) {
      await openTill(page, server);
      const before = { ...cash(server) };
      const save = await cashMove(page, "Chiqarish", "50 000");
      await lost(page, server, save);
      await page.getByRole("dialog", { name: "Zaviv harakati" }).getByLabel("Summa").fill("60 000");
      await lost(page, server, save);
      await closeDialogs(page);
      await (await cashMove(page, "Chiqarish", "60 000")).click();
      await answer(page, "Yangi so'rov");
      await page.getByText(DONE, { exact: false }).filter({ hasText: /Chiqarish 50\s000\sso'm, inkassatsiya/ }).first().waitFor();
      await noDialog(page);
      await waitUntil(() => cash(server).cash_out_amount === before.cash_out_amount + 11_000_000, "50 000 and 60 000 booked");
      assert.equal(bookings(server, CASH), 2);
    },
  },
  {
    name: "a cash-out lost, the same one again answered \"a new one\" while the server is down, pressed again once it is back: two bookings",
    async run({ page, server }) {
      await openTill(page, server);
      const before = { ...cash(server) };
      await lost(page, server, await cashMove(page, "Chiqarish", "50 000"));
      await closeDialogs(page);
      const save = await cashMove(page, "Chiqarish", "50 000");
      server.fault("POST", CASH, 0, null, -1);
      await save.click();
      await answer(page, "Yangi so'rov");
      await page.getByRole("dialog", { name: "Zaviv harakati" }).getByText(LOST, { exact: false }).waitFor();
      await waitUntil(() => save.isEnabled(), "the failed attempt to settle");
      server.state.faults.delete(`POST ${CASH}`);
      await save.click();
      await noDialog(page);
      await waitUntil(() => cash(server).cash_out_amount === before.cash_out_amount + 10_000_000, "both cash-outs booked");
      assert.equal(await page.getByRole("alertdialog").count(), 0, "answered once");
      assert.equal(new Set(keysOf(server, CASH)).size, 2);
    },
  },
];

const tabCases = [
  {
    name: "a tab's lost line, the unsent duplicate taken out, later the same line sent: asked with \"a new one\" suggested, the bill holds both",
    async run({ page, server }) {
      const ITEMS = "/api/v1/store/tabs/tab-1/items";
      await tabWithLoaf(page, server);
      await page.goto(server.url + "/floor/tab-1");
      await page.getByText("Hisob № 501").waitFor();
      const before = loavesOn(server, "tab-1");
      await page.getByRole("button", { name: /^Non \d/ }).click();
      server.fault("POST", ITEMS, "booked", null, -1);
      await page.getByRole("button", { name: /^Oshxonaga yuborish/ }).click();
      await page.getByText(LOST, { exact: false }).first().waitFor();
      server.state.faults.delete(`POST ${ITEMS}`);
      // The bill read again shows the loaf booked: the waiter takes out the one still to send.
      await page.getByRole("button", { name: "Olib tashlash", exact: true }).click();
      await waitUntil(async () => (await page.getByTestId("new-line").count()) === 0, "the new line to go");
      await page.getByRole("button", { name: /^Oshxonaga yuborish/ }).click();
      await waitUntil(() => server.state.sales.orders.find((o) => o.id === "tab-1").items.every((i) => i.kitchen_status !== "draft"), "the booked loaf to reach the kitchen");
      // The guests order one more loaf.
      await page.getByRole("button", { name: /^Non \d/ }).click();
      await page.getByRole("button", { name: /^Oshxonaga yuborish/ }).click();
      await answer(page, "Yangi so'rov", "Yangi so'rov");
      await waitUntil(() => loavesOn(server, "tab-1") === before + 2000, "the second loaf on the bill");
      await waitUntil(async () => (await page.getByTestId("new-line").count()) === 0, "the sent line to leave the new lines");
    },
  },
];

const keptCases = [
  {
    name: "a lost sale, the page reloaded, the same cart: the open attempt told, asked, \"the same\" books once",
    async run({ page, server }) {
      await loafLost(page, server, true);
      await page.reload();
      await page.getByRole("heading", { name: "Savat", exact: true }).waitFor();
      await page.getByRole("button", { name: /^Non\b/ }).click();
      const confirm = await payAtTill(page, "10000");
      await page.getByText("Avvalgi so'rovning javobi kelmagan: Non ×1", { exact: false }).waitFor();
      await confirm.click();
      await answer(page, "O'sha so'rov", "O'sha so'rov");
      await shopBack(server, 1, true);
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      assert.equal(server.state.pos.sales.length, 1);
      assert.equal(new Set(keysOf(server, SALES)).size, 1);
    },
  },
  {
    name: "a lost sale, signed in anew: the purchase is not dropped but completed once by the till, and the next cart, asked about it, is a sale of its own",
    async run({ page, server }) {
      await loafLost(page, server, true);
      // Whoever comes to the sign-in page is told of the purchase still to complete, with its lines, total and cashier.
      await page.goto(server.url + "/login");
      await page.getByRole("status").filter({ hasText: "Non ×1 — 5\u00a0000\u00a0so'm: Malika kassirning to'langan savdosi serverga yetib bormagan." }).waitFor();
      await openTill(page, server);
      // The shop answers once the till is signed in anew (the page signed out leaves its own send held).
      await shopBack(server, 1, true);
      // Completed by the till on an idle screen: its receipt shown, booked once.
      const completed = page.getByRole("dialog", { name: "Savdo yakunlandi" });
      await completed.waitFor();
      await page.keyboard.press("Escape");
      await completed.waitFor({ state: "detached" });
      assert.equal(server.state.pos.sales.length, 1);
      // Its booking was learnt with nobody watching: the next loaf is asked about first, and "a new one" sells it.
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("button", { name: "To'lov (F4)" }).click();
      await answerHeldByKey(page, "keep");
      const pay = page.getByRole("dialog", { name: "To'lov" });
      await pay.getByLabel("Mijoz bergan summa").fill("10000");
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      assert.equal(server.state.pos.sales.length, 2);
      assert.equal(new Set(keysOf(server, SALES)).size, 2);
    },
  },
];

export default [...suggestedCases, ...cashCases, ...tabCases, ...keptCases];
