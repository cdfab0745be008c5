// A purchase the till keeps (its reply lost) is the promise of the cashier who confirmed it, in their
// shift, at this shop: another cashier's session never carries it and is told whose it waits for, a
// 403 of the shop never makes the till forget it, a shift close sends it before it closes, and a cart
// that still holds its lines asks before it pays. Counted at the fake shop: each booking, and which
// session every send of it went under.
import assert from "node:assert/strict";
import { waitUntil } from "./harness.mjs";
import { signIn } from "./sales.cases.mjs";
import { answerHeldByKey } from "./till-fixtures.mjs";
import { addShift } from "../fake-server/routes/shifts.mjs";

const SALES = "/api/v1/store/pos/sales";
const LOST = "Server bilan aloqa yo'q";
const LOAF = "Non ×1 — 5\u00a0000\u00a0so'm";
const cartLines = (page) => page.locator("ul.cart-lines > li:not(.muted)");
const bookedItems = (server) => server.state.pos.sales.map((s) => s.body.items.map((i) => i.variant_id).join("+"));
const loafSends = (server) => server.requests("POST", SALES).filter((r) => r.body?.items?.some((i) => i.variant_id === "v-non"));

/** A loaf paid at Malika's till (shift s-1) whose sends are all lost as `fault` says; the dialog closed, the cart left as it was. */
async function loafKept(page, server, fault) {
  await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
  await page.getByRole("button", { name: /^Non\b/ }).click();
  await page.getByRole("button", { name: "To'lov (F4)" }).click();
  const pay = page.getByRole("dialog", { name: "To'lov" });
  await pay.getByLabel("Mijoz bergan summa").fill("10000");
  // The browser sends a POST again on a connection closed unanswered: every send is lost until the case says.
  server.fault("POST", SALES, fault, null, -1);
  await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
  await pay.getByText(LOST, { exact: false }).first().waitFor();
  await page.keyboard.press("Escape");
  await pay.waitFor({ state: "detached" });
}

/** Pays what the cart holds with the tendered sum. */
async function payCart(page, tendered) {
  const pay = page.getByRole("dialog", { name: "To'lov" });
  await pay.getByLabel("Mijoz bergan summa").fill(tendered);
  await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
}

/** The question before a payment of a cart holding a kept purchase's lines, answered by keys. */
async function answerHeld(page, name) {
  await page.getByRole("alertdialog", { name: "Bu o'sha xaridmi?" }).getByText(`${LOAF}.`, { exact: false }).waitFor();
  await answerHeldByKey(page, name === "O'sha edi: olib tashlash" ? "takeOut" : "keep");
}

async function signOutByMenu(page) {
  await page.getByRole("button", { name: "Akkaunt" }).click();
  await page.getByRole("menuitem", { name: "Chiqish" }).click();
}

/** Signs in through the sign-in page (the page already used) and opens the till. */
async function signInAt(page, server, email, password) {
  await page.waitForURL((u) => u.pathname === "/login");
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Parol", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Kirish" }).click();
  await page.waitForURL((u) => u.pathname !== "/login");
  if (new URL(page.url()).pathname !== "/pos") await page.goto(server.url + "/pos");
}

// Malika's loaf is kept with every send lost; she signs out (told first), Bobur signs in at the same till
// and sells his own goods: the loaf is never sent under his session, and he is told whose sale waits.
// Malika back, the shop's first answer to her is a 403: kept all the same, and completed once.
const anotherCashier = {
  name: "the till, a kept sale while another cashier signs in: never sent under their session, told to them as Malika's, completed once Malika is back (through a 403)",
  async run({ page, server }) {
    server.state.users["bobur@nonvoy.uz"] = {
      password: "bobur-parol-1",
      me: { ...server.state.users["kassir@nonvoy.uz"].me, user: { id: "u-5", display_name: "Bobur" } },
    };
    addShift(server.state, { id: "s-5", number: 13, user_id: "u-5", opened_by_name: "Bobur" });
    await loafKept(page, server, 0);
    await signOutByMenu(page);
    // Said before the sign-out lets go: it stays kept for her.
    const asked = page.getByRole("alertdialog", { name: "Chiqilsinmi?" });
    await asked.getByText(`To'langan savdo serverga hali yetib bormagan: ${LOAF}.`, { exact: false }).waitFor();
    await asked.getByRole("button", { name: "Chiqish" }).click();
    await page.getByText(`${LOAF}: Malika kassirning to'langan savdosi serverga yetib bormagan.`, { exact: false }).waitFor();
    server.state.faults.delete(`POST ${SALES}`);
    const beforeBobur = server.requests("POST", SALES).length;
    await signInAt(page, server, "bobur@nonvoy.uz", "bobur-parol-1");
    await page.getByText(`${LOAF}: Malika kassirning to'langan savdosi`, { exact: false }).waitFor();
    await page.getByRole("button", { name: /^Mahsulot 01\b/ }).click();
    await page.getByRole("button", { name: "To'lov (F4)" }).click();
    await payCart(page, "100000");
    await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
    assert.deepEqual(bookedItems(server), ["v-m01"], "Bobur's own goods alone");
    assert.deepEqual(server.requests("POST", SALES).slice(beforeBobur).map((r) => [r.session, r.body.shift_id]), [["bobur@nonvoy.uz", "s-5"]], "nothing of Malika's under Bobur's session");
    assert.equal(await page.getByTestId("receipt").getByText(/\bNon\b/).count(), 0, "Malika's sale never shown as Bobur's");
    await page.keyboard.press("Escape");
    await signOutByMenu(page);
    server.fault("POST", SALES, 403, { error: { code: "shift_not_owned", message: "Bu smena sizniki emas" } }, 1);
    await signInAt(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
    await waitUntil(() => server.state.pos.sales.length === 2, "Malika's loaf completed once she is back");
    assert.deepEqual(bookedItems(server), ["v-m01", "v-non"]);
    const refused = loafSends(server).filter((r) => r.status === 403);
    assert.equal(refused.length, 1, "the shop's 403 came, and the loaf was kept after it");
    assert.deepEqual([...new Set(loafSends(server).map((r) => r.session))], ["kassir@nonvoy.uz"], "the loaf only ever under Malika's session");
    await page.getByText("Malika kassirning", { exact: false }).waitFor({ state: "detached" });
  },
};

// A shift closed while its kept sale waits: the close dialog says so first, sends nothing while the
// sale's answer is unknown, and once the shop answers it books the sale before it closes the shift.
const shiftClose = {
  name: "the till, a shift close while its kept sale waits: said in the dialog, closed only after the sale is booked",
  async run({ page, server }) {
    await loafKept(page, server, 0);
    await page.getByRole("button", { name: "Smena № 12" }).click();
    await page.getByRole("menuitem", { name: "Smenani yopish" }).click();
    const dialog = page.getByRole("dialog", { name: "Smenani yopish" });
    await dialog.getByText(`Bu smenaning to'langan savdosi serverga hali yetib bormagan: ${LOAF}.`, { exact: false }).waitFor();
    await dialog.getByText("Kassada bo'lishi kerak", { exact: false }).waitFor();
    await dialog.getByLabel("Sanalgan naqd").fill("0");
    await dialog.locator("#close-note").fill("sanab bo'lmadi");
    await dialog.getByRole("button", { name: "Smenani yopish" }).click();
    await dialog.getByText(`To'langan savdo serverga hali yetib bormadi: ${LOAF}. Smena yopilmadi`, { exact: false }).waitFor();
    assert.equal(server.requests("POST", "/api/v1/store/pos/shifts/s-1/close").length, 0, "nothing closed while the sale is unknown");
    assert.equal(server.state.pos.shifts.find((s) => s.id === "s-1").status, "open");
    server.state.faults.delete(`POST ${SALES}`);
    await dialog.getByRole("button", { name: "Smenani yopish" }).click();
    await page.getByRole("dialog", { name: "Smena yopildi" }).waitFor();
    assert.deepEqual(bookedItems(server), ["v-non"], "the loaf booked once, before the close");
    const log = server.state.log.filter((r) => r.method === "POST" && (r.path === SALES || r.path.endsWith("/close")));
    assert.ok(log.findIndex((r) => r.path.endsWith("/close")) > log.findLastIndex((r) => r.path === SALES), "the sale went before the close");
  },
};

// The cart still holds the kept loaf, and the cashier adds another item and pays: asked first, by keys,
// whether the loaf is that purchase. "That was it" takes it out: the other item alone is booked, and the
// loaf once (completed by the till) or, refused by the shop, never, and told.
const heldLines = [
  { kept: "booked", refuse: false, how: "booked with its reply lost" },
  { kept: 0, refuse: true, how: "never read, then refused by the shop" },
].map(({ kept, refuse, how }) => ({
  name: `the till, the kept loaf (${how}) plus one more item paid: asked first, "O'sha edi: olib tashlash" books the other item alone, and the loaf is never booked twice`,
  async run({ page, server }) {
    await loafKept(page, server, kept);
    await page.getByRole("button", { name: /^Mahsulot 01\b/ }).click();
    await waitUntil(async () => (await cartLines(page).count()) === 2, "the loaf and the other item in the cart");
    // The till's own tries wait (at the shop, or for the refusal) until the case lets them go.
    let refuseNow;
    const refusing = new Promise((r) => (refuseNow = r));
    if (refuse) {
      const refusal = JSON.stringify({ error: { code: "shift_closed", message: "Smena yopilgan" } });
      await page.route("**" + SALES, async (route) => {
        if (!route.request().postDataJSON()?.items?.some((i) => i.variant_id === "v-non")) return route.continue();
        await refusing;
        await route.fulfill({ status: 409, contentType: "application/json", body: refusal });
      });
      server.state.faults.delete(`POST ${SALES}`);
    } else {
      server.state.faults.delete(`POST ${SALES}`);
      server.fault("POST", SALES, "held", null, -1);
    }
    await page.getByRole("button", { name: "To'lov (F4)" }).click();
    await answerHeld(page, "O'sha edi: olib tashlash");
    await waitUntil(async () => (await cartLines(page).count()) === 1, "the loaf taken out of the cart");
    await payCart(page, "100000");
    if (!refuse) {
      await waitUntil(() => server.state.held.length >= 2, "the loaf's try and the other item held at the shop");
      server.state.faults.delete(`POST ${SALES}`);
      server.release();
    }
    await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
    await waitUntil(() => bookedItems(server).includes("v-m01"), "the other item booked");
    refuseNow();
    await page.keyboard.press("Escape");
    await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor({ state: "detached" });
    if (refuse) {
      await page.getByRole("alert").filter({ hasText: `Server to'langan savdoni qabul qilmadi: ${LOAF}.` }).waitFor();
      assert.deepEqual(bookedItems(server), ["v-m01"], "the refused loaf not booked, the other item once");
    } else {
      await waitUntil(() => loafSends(server).length >= 2 && server.state.held.length === 0, "the loaf's try answered");
      assert.deepEqual(bookedItems(server).sort(), ["v-m01", "v-non"], "the loaf once, the other item once");
    }
  },
}));

/** The till's words these cases press and read, by language. */
const WORDS = {
  uz: {
    pay: "To'lov (F4)", payment: "To'lov", tendered: "Mijoz bergan summa", confirm: "To'lovni tasdiqlash", clear: "Tozalash", done: "Savdo yakunlandi",
    newSale: "Yangi savdo", account: "Akkaunt", signOut: "Chiqish", password: "Parol", signIn: "Kirish", understood: "Tushunarli",
    ringAgain: "Qayta savatga qo'shish", openReceipt: "Chekni ochish", som: "so'm", restart: "qayta ishga tushishidan", refused: "Server to'langan savdoni qabul qilmadi",
    receiptWaits: (what) => `${what}: Malika kassirning savdosi yakunlangan, lekin cheki hali ko'rilmagan.`,
    refusalWaits: (what) => `${what}: Malika kassirning to'langan savdosini server qabul qilmadi.`,
  },
  ru: {
    pay: "Оплата (F4)", payment: "Оплата", tendered: "Получено от покупателя", confirm: "Подтвердить оплату", clear: "Очистить", done: "Продажа завершена",
    newSale: "Новая продажа", account: "Аккаунт", signOut: "Выйти", password: "Пароль", signIn: "Войти", understood: "Понятно",
    ringAgain: "Снова добавить в корзину", openReceipt: "Открыть чек", som: "сум", restart: "до перезапуска", refused: "Сервер не принял оплаченную продажу",
    receiptWaits: (what) => `${what}: продажа кассира Malika завершена, но её чек ещё не просмотрен.`,
    refusalWaits: (what) => `${what}: сервер не принял оплаченную продажу кассира Malika.`,
  },
};
const somOf = (w, n) => `${n}\u00a0000\u00a0${w.som}`;

/** Bobur, a second cashier of the shop with his own open shift (s-5). */
function addBobur(server) {
  server.state.users["bobur@nonvoy.uz"] = {
    password: "bobur-parol-1",
    me: { ...server.state.users["kassir@nonvoy.uz"].me, user: { id: "u-5", display_name: "Bobur" } },
  };
  addShift(server.state, { id: "s-5", number: 13, user_id: "u-5", opened_by_name: "Bobur" });
}

/** Pays what the cart holds, in the till's language; the dialog left open. */
async function payIn(page, w) {
  await page.getByRole("button", { name: w.pay }).click();
  const pay = page.getByRole("dialog", { name: w.payment });
  await pay.getByLabel(w.tendered).fill("10000");
  await pay.getByRole("button", { name: w.confirm }).click();
  return pay;
}

/** Signs out by the menu and signs `email` in at the till, in the till's language. */
async function turnTo(page, server, w, email, password) {
  await page.getByRole("button", { name: w.account }).click();
  await page.getByRole("menuitem", { name: w.signOut }).click();
  await page.waitForURL((u) => u.pathname === "/login");
  await page.getByLabel("Email").fill(email);
  await page.getByLabel(w.password, { exact: true }).fill(password);
  await page.getByRole("button", { name: w.signIn, exact: true }).click();
  await page.waitForURL((u) => u.pathname !== "/login");
  if (new URL(page.url()).pathname !== "/pos") await page.goto(server.url + "/pos");
  // A receipt opened for the cashier at once hides the tiles from the dialog's reader, not from the screen.
  await page.locator(".pos-tile").filter({ hasText: "Mahsulot 02" }).waitFor();
}

// What the shop answered Malika's purchases (a booking whose receipt she has not seen, a refusal she has not
// acted on) is hers. Bobur, signed in after her, is told both as Malika's, with their lines and totals: his till
// opens, dismisses and rings up none of them, and sells his own goods alone. Malika back (no restart between):
// her receipt opens for her, not as paid before a restart, and she rings her refused loaf up again.
const answeredToAnother = ["uz", "ru"].map((lang) => ({
  name: `the till, Malika's owed receipt and refusal while Bobur is signed in (${lang}): told to him as hers and never acted on by him; Malika back is told and acts`,
  async run({ page, server }) {
    const w = WORDS[lang];
    addBobur(server);
    await page.addInitScript((l) => localStorage.setItem("pelvarok.lang", l), lang);
    await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
    // Both of Malika's purchases kept with their replies lost.
    server.fault("POST", SALES, 0, null, -1);
    for (const tile of [/^Non\b/, /^Mahsulot 01\b/]) {
      await page.getByRole("button", { name: tile }).click();
      const pay = await payIn(page, w);
      await pay.getByRole("alert").first().waitFor();
      await page.keyboard.press("Escape");
      await pay.waitFor({ state: "detached" });
      await page.getByRole("button", { name: w.clear }).click();
    }
    // She is busy with the next customer when the shop answers: the receipt stays a notice. The loaf is refused.
    await page.getByRole("button", { name: /^Mahsulot 02\b/ }).click();
    const refusal = JSON.stringify({ error: { code: "shift_closed", message: "Smena yopilgan" } });
    await page.route("**" + SALES, (route) =>
      route.request().postDataJSON()?.items?.some((i) => i.variant_id === "v-non")
        ? route.fulfill({ status: 409, contentType: "application/json", body: refusal })
        : route.continue(),
    );
    server.state.faults.delete(`POST ${SALES}`);
    await page.getByRole("alert").filter({ hasText: w.refused }).waitFor();
    await page.getByRole("button", { name: w.openReceipt }).waitFor();
    await page.unroute("**" + SALES);
    assert.deepEqual(bookedItems(server), ["v-m01"]);

    await turnTo(page, server, w, "bobur@nonvoy.uz", "bobur-parol-1");
    const receiptWaits = page.getByRole("status").filter({ hasText: w.receiptWaits(`Mahsulot 01 ×1 — ${somOf(w, 1)}`) });
    const refusalWaits = page.getByRole("status").filter({ hasText: w.refusalWaits(`Non ×1 — ${somOf(w, 5)}`) });
    await receiptWaits.waitFor();
    await refusalWaits.waitFor();
    // Bobur sells his own goods: his receipt alone, under his session in his shift.
    const sent = server.requests("POST", SALES).length;
    await page.getByRole("button", { name: /^Mahsulot 02\b/ }).click();
    await payIn(page, w);
    const done = page.getByRole("dialog", { name: w.done });
    await done.getByText("A-1002", { exact: false }).first().waitFor();
    assert.equal(await done.getByText("Mahsulot 01", { exact: false }).count(), 0, "Malika's receipt never shown as his");
    await done.getByRole("button", { name: w.newSale }).click();
    await done.waitFor({ state: "detached" });
    await receiptWaits.waitFor();
    await refusalWaits.waitFor();
    for (const b of [w.understood, w.ringAgain, w.openReceipt]) assert.equal(await page.getByRole("button", { name: b }).count(), 0, `no "${b}" for Bobur`);
    assert.equal(await page.getByText(w.restart, { exact: false }).count(), 0, "nothing restarted");
    assert.deepEqual(bookedItems(server), ["v-m01", "v-m02"], "Bobur's own goods alone, once");
    assert.deepEqual(server.requests("POST", SALES).slice(sent).map((r) => [r.session, r.body.shift_id]), [["bobur@nonvoy.uz", "s-5"]]);
    assert.ok(server.requests("POST", SALES).filter((r) => r.session === "bobur@nonvoy.uz").every((r) => !r.body.items.some((i) => i.variant_id === "v-non")),
      "the refused loaf never rung up under Bobur");

    // Malika back at the till: her receipt opens for her (paid in this start), and the refusal is hers to act on.
    await turnTo(page, server, w, "kassir@nonvoy.uz", "kassir-parol-1");
    await done.getByText("A-1001", { exact: false }).first().waitFor();
    assert.equal(await page.getByText(w.restart, { exact: false }).count(), 0, "not paid before a restart: nothing restarted");
    await done.getByRole("button", { name: w.newSale }).click();
    await done.waitFor({ state: "detached" });
    const hers = page.getByRole("alert").filter({ hasText: `${w.refused}: Non ×1 — ${somOf(w, 5)}.` });
    await hers.getByRole("button", { name: w.ringAgain }).click();
    await hers.waitFor({ state: "detached" });
    await cartLines(page).filter({ hasText: "Non" }).waitFor();
    assert.equal(await receiptWaits.count(), 0);
    assert.equal(await refusalWaits.count(), 0);
    assert.deepEqual(bookedItems(server), ["v-m01", "v-m02"], "nothing booked again meanwhile");
  },
}));

export default [anotherCashier, shiftClose, ...heldLines, ...answeredToAnother];
