// Browser cases of fulfilment against the fake shop server: a phone order with
// delivery, the pickup handover and the courier cash at the till, the
// courier's own screen, and the one request of a press on the board, the
// courier's and the kitchen's screens with what they read after it.
import assert from "node:assert/strict";
import { grantTillSidePaths, openSignedIn, postAsPage, postAsSession, signInThroughApi, waitUntil } from "./harness.mjs";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

async function signIn(page, server, email, password, landing) {
  await openSignedIn(page, server, email, password);
  await page.waitForURL((u) => (landing ? u.pathname === landing : !u.pathname.startsWith("/login")));
}

async function waitFor(cond, what) {
  return waitUntil(cond, what);
}

/** Tomorrow's date in the shop's zone, as the date field takes it (DD.MM.YYYY) and as ISO. */
function tomorrowInShop() {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-GB", { timeZone: "Asia/Tashkent", year: "numeric", month: "2-digit", day: "2-digit" })
      .formatToParts(new Date(Date.now() + 86_400_000))
      .map((p) => [p.type, p.value]),
  );
  return { typed: `${parts.day}.${parts.month}.${parts.year}`, iso: `${parts.year}-${parts.month}-${parts.day}` };
}

const orderCases = [
  {
    name: "a phone order with delivery: the board's actions, the dialog's rules and the order sent with one key",
    async run({ page, server }) {
      await signIn(page, server, "operator@nonvoy.uz", "operator-parol-1", "/admin/orders");
      await page.getByRole("heading", { name: "Buyurtmalar", exact: true }).waitFor();
      await page.getByText("Markaz · telefon va onlayn buyurtmalar").waitFor();
      const fresh = page.getByRole("region", { name: "Yangi" });
      const preparing = page.getByRole("region", { name: "Tayyorlanmoqda" });
      await fresh.getByText("№ 101").waitFor();
      // A confirmed order already being prepared: "Tayyor" but no "Tayyorlashni boshlash"; its pending job offers a courier.
      const card102 = preparing.getByLabel("№ 102");
      await card102.getByRole("button", { name: "Tayyor" }).waitFor();
      assert.equal(await card102.getByRole("button", { name: "Tayyorlashni boshlash" }).count(), 0);
      assert.equal(await card102.getByRole("link", { name: "+998 90 777 88 99" }).getAttribute("href"), "tel:+998907778899");
      await card102.getByText("Kuryer kutilmoqda").waitFor();
      // The scheduled pickup reads its time in the shop's zone.
      await preparing.getByLabel("№ 104").getByText("Soat 18:30 · 1 qator").waitFor();

      // Confirming moves the card to the next column.
      await fresh.getByLabel("№ 101").getByRole("button", { name: "Tasdiqlash" }).click();
      await preparing.getByLabel("№ 101").waitFor();
      assert.equal(server.state.orders.find((o) => o.id === "o-101").status, "confirmed");

      // Assigning a courier to the delivery.
      await card102.getByRole("button", { name: "Kuryer tayinlash" }).click();
      const couriers = page.getByRole("dialog", { name: "Kuryer tayinlash" });
      await couriers.getByRole("button", { name: /Jasur/ }).getByText("qo'lida 15 000,50 so'm").waitFor();
      await couriers.getByRole("button", { name: /Olim/ }).getByText("naqd yo'q").waitFor();
      await couriers.getByRole("button", { name: /Jasur/ }).click();
      await couriers.waitFor({ state: "detached" });
      await card102.getByText("Kuryerga tayinlangan · Jasur").waitFor();
      await card102.getByRole("button", { name: "Kuryerni almashtirish" }).waitFor();

      // The phone order.
      await page.getByRole("button", { name: "Yangi buyurtma" }).click();
      const dialog = page.getByRole("dialog", { name: "Yangi buyurtma" });
      const submit = dialog.getByRole("button", { name: "Buyurtmani qabul qilish" });
      await dialog.getByRole("radio", { name: "Olib ketish" }).waitFor();
      assert.equal(await dialog.getByRole("radio", { name: "Olib ketish" }).isChecked(), true);
      await dialog.getByRole("radio", { name: "Yetkazib berish" }).check();
      assert.equal(await dialog.getByLabel("Yetkazish narxi").inputValue(), "15000");
      await dialog.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("button", { name: /^Qo'shish · / }).click();
      await dialog.getByText("Mahsulot tanlang").waitFor({ state: "detached" });
      await dialog.getByLabel("Ko'paytirish").click();
      await dialog.getByLabel("Telefon *").fill("901");
      await dialog.getByLabel("Manzil *").fill("Chilonzor 9, 12-uy");
      assert.equal(await dialog.getByLabel("Telefon *").inputValue(), "+998 90 1");
      assert.equal(await submit.isDisabled(), true, "6 digits are not a phone number");
      await dialog.getByLabel("Telefon *").fill("90 123 45 67");
      await dialog.getByLabel("Manzil *").fill("Uy 1");
      assert.equal(await submit.isDisabled(), true, "a delivery needs an address of 5 characters");
      await dialog.getByLabel("Manzil *").fill("  Chilonzor 9, 12-uy ");
      await dialog.getByLabel("Ismi").fill(" Kamola ");
      const day = tomorrowInShop();
      await dialog.getByLabel("Qachonga (ixtiyoriy)").click();
      await page.getByPlaceholder("kk.oo.yyyy, Enter").fill(day.typed);
      await page.getByPlaceholder("kk.oo.yyyy, Enter").press("Enter");
      await dialog.getByLabel("Vaqt").selectOption("18:30");
      await dialog.getByText("Jami (to'lov yetkazilganda)").waitFor();
      await dialog.getByText("25 000 so'm").waitFor();

      // The first attempt's reply is lost; the same body goes again with the same key and books once.
      server.fault("POST", "/api/v1/store/orders", 0, null, -1);
      await submit.click();
      await dialog.getByRole("alert").waitFor();
      server.state.faults.clear();
      await dialog.getByLabel("Ismi").press("Enter");
      await page.waitForURL((u) => /^\/admin\/sales\/o-\d+$/.test(u.pathname));
      const sent = server.requests("POST", "/api/v1/store/orders");
      assert.ok(sent.length >= 2);
      assert.match(sent[0].headers["idempotency-key"], UUID);
      assert.equal(new Set(sent.map((r) => r.headers["idempotency-key"])).size, 1);
      assert.deepEqual(sent.at(-1).body, {
        branch_id: "b-1", fulfillment_type: "delivery", customer_phone: "+998 90 123 45 67", customer_name: "Kamola",
        delivery_address: "Chilonzor 9, 12-uy", delivery_fee_amount: 1_500_000, scheduled_for: `${day.iso}T13:30:00.000Z`,
        note: "", items: [{ variant_id: "v-non", qty: 2000, modifier_ids: [] }],
      });
      const made = server.state.orders.filter((o) => o.customer_name === "Kamola" && o.channel === "phone_operator" && o.number >= 300);
      assert.equal(made.length, 1, "one order for one key");
      assert.equal(made[0].total_amount, 2_500_000);
    },
  },
];

const courierCases = [
  {
    name: "the courier accepts, picks up and delivers with cash; today's figures follow",
    async run({ page, server }) {
      await signIn(page, server, "kuryer@nonvoy.uz", "kuryer-parol-1", "/courier");
      await page.getByText("Faol topshiriqlar").waitFor();
      const card = page.getByLabel("№ 201");
      await card.getByText("Kuryerga tayinlangan").waitFor();
      await page.getByText("0 ta").waitFor();
      assert.equal(
        await card.getByRole("link", { name: "Yunusobod 4-mavze, 7" }).getAttribute("href"),
        "https://www.google.com/maps/search/?api=1&query=Yunusobod%204-mavze%2C%207",
      );
      assert.equal(await card.getByRole("link", { name: "Yunusobod 4-mavze, 7" }).getAttribute("target"), "_blank");
      assert.equal(await card.getByRole("link", { name: "+998 90 123 00 00" }).getAttribute("href"), "tel:+998901230000");
      await card.getByText("65 000 so'm").waitFor();

      await card.getByRole("button", { name: "Qabul qilaman" }).click();
      await card.getByRole("button", { name: "Buyurtmani oldim" }).click();
      await card.getByText("Yo'lda").waitFor();
      const jobActions = () => server.requests("POST", "/api/v1/store/delivery/jobs/j-201/actions").map((r) => r.body);
      assert.deepEqual(jobActions(), [{ action: "accept" }, { action: "picked_up" }]);

      // "Yetkazdim" only asks; nothing is sent until the cash is confirmed.
      await card.getByRole("button", { name: "Yetkazdim" }).click();
      const cash = page.getByRole("dialog", { name: "Naqd pulni oldingizmi?" });
      await cash.getByText("65 000 so'm").waitFor();
      assert.equal(jobActions().length, 2);
      await cash.getByRole("button", { name: "Ha, naqd oldim" }).click();
      await cash.waitFor({ state: "detached" });
      await page.getByText("Hozircha topshiriq yo'q").waitFor();
      await page.getByText("1 ta").waitFor();
      await page.getByText("65 000 so'm").waitFor();
      assert.deepEqual(jobActions().at(-1), { action: "delivered" });
      assert.equal(server.state.couriers.find((c) => c.id === "u-6").balance_amount, 1_500_050 + 6_500_000);
      assert.equal(server.state.orders.find((o) => o.id === "o-201").status, "completed");
    },
  },
];

/** The cashier of shift 12 with pickup, courier cash and customers switched on. */
async function openTill(page, server) {
  grantTillSidePaths(server);
  await page.addInitScript(() => {
    window.__prints = 0;
    window.print = () => {
      window.__prints += 1;
    };
  });
  await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1", "/pos");
  await page.getByRole("heading", { name: "Savat", exact: true }).waitFor();
}

const tillCases = [
  {
    name: "a pickup order handed over with payment and receipt: one key for the dialog's attempts after a lost reply, the badge gone after",
    async run({ page, server }) {
      await openTill(page, server);
      const button = page.getByRole("button", { name: /^Buyurtmalar/ });
      await button.getByText("1", { exact: true }).waitFor();
      await button.click();
      const dialog = page.getByRole("dialog", { name: "Olib ketish buyurtmalari" });
      const row = dialog.getByLabel("№ 103");
      await row.getByText("№ 103 · Bobur").waitFor();
      await row.getByText("+998 90 999 00 11 · 1 qator").waitFor();
      await dialog.getByRole("region", { name: "Tayyorlanmoqda" }).getByText("№ 104 · +998 93 555 00 11 · soat 18:30").waitFor();
      await row.getByRole("button", { name: "Topshirish · 50 000 so'm" }).click();

      const pay = page.getByRole("dialog", { name: "To'lov" });
      const confirm = pay.getByRole("button", { name: "To'lovni tasdiqlash" });
      await pay.getByLabel("Mijoz bergan summa").fill("60000");
      server.fault("POST", "/api/v1/store/orders/o-103/handover", 0, null, -1);
      await confirm.click();
      await pay.getByRole("alert").waitFor();
      const firstTry = server.requests("POST", "/api/v1/store/orders/o-103/handover").length;
      await confirm.click();
      await waitFor(() => server.requests("POST", "/api/v1/store/orders/o-103/handover").length > firstTry, "the second attempt");
      await confirm.waitFor();
      server.state.faults.clear();
      await pay.getByLabel("Mijoz bergan summa").fill("100000");
      await confirm.click();
      await pay.waitFor({ state: "detached" });

      const sent = server.requests("POST", "/api/v1/store/orders/o-103/handover");
      const keys = sent.map((r) => r.headers["idempotency-key"]);
      assert.ok(keys.length >= 3);
      assert.equal(new Set(keys).size, 1, "the key stays after a transport failure, whatever the payments");
      assert.deepEqual(sent.at(-1).body, {
        shift_id: "s-1", payments: [{ method: "cash", amount: 5_000_000, tendered_amount: 10_000_000 }],
      });
      assert.equal(server.state.orders.find((o) => o.id === "o-103").status, "completed");
      assert.equal(server.state.pos.sales.length, 1, "handed over once");

      // The receipt, printed only when asked, then back to the list, which has no ready order left.
      await dialog.getByText("Buyurtma № 103").waitFor();
      await dialog.getByText("100 000", { exact: false }).first().waitFor();
      assert.equal(await page.evaluate(() => window.__prints), 0);
      await dialog.getByRole("button", { name: "Chop etish", exact: true }).click();
      await waitFor(() => page.evaluate(() => window.__prints === 1), "the browser's print");
      assert.equal(server.requests("POST", "/api/v1/store/receipts/rc-1/printed").length, 1);
      await dialog.getByRole("button", { name: "Orqaga" }).click();
      await dialog.getByText("Tayyor buyurtma yo'q").waitFor();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await waitFor(async () => (await button.innerText()).trim() === "Buyurtmalar", "the badge to go");
    },
  },
  {
    name: "courier cash: the courier's balance fills the amount, more is refused, and the server's refusal above the balance is shown",
    async run({ page, server }) {
      await openTill(page, server);
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Kuryerdan naqd qabul qilish" }).click();
      const dialog = page.getByRole("dialog", { name: "Kuryerdan naqd qabul qilish" });
      await dialog.getByRole("button", { name: /Olim/ }).getByText("naqd yo'q").waitFor();
      assert.equal(await dialog.getByRole("button", { name: /Olim/ }).isDisabled(), true);
      await dialog.getByRole("button", { name: /Jasur.*qo'lida 15 000,50 so'm/ }).click();
      const amount = dialog.getByLabel("Qabul qilinayotgan summa");
      const receive = dialog.getByRole("button", { name: "Qabul qilish" });
      assert.equal(await amount.inputValue(), "15000.5");
      assert.equal(await dialog.getByText(/^Qolgan:/).count(), 0, "the whole balance leaves no remainder");
      await amount.fill("15000,51");
      assert.equal(await receive.isDisabled(), true);
      assert.equal(await amount.getAttribute("aria-invalid"), "true");
      await amount.fill("10000");
      await dialog.getByText("Qolgan: 5 000,50 so'm (kuryer qo'lida qoladi)").waitFor();

      // Meanwhile another till took most of the courier's cash: the server refuses, twice, with a new key each time.
      server.state.couriers.find((c) => c.id === "u-6").balance_amount = 500_000;
      await dialog.getByLabel("Izoh").fill("kechki smena");
      await receive.click();
      await dialog.getByText("Summa kuryer qo'lidagi naqddan ko'p").waitFor();
      await receive.click();
      await waitFor(() => server.requests("POST", "/api/v1/store/pos/courier-settlements").length === 2, "the second try");
      const refused = server.requests("POST", "/api/v1/store/pos/courier-settlements");
      assert.notEqual(refused[0].headers["idempotency-key"], refused[1].headers["idempotency-key"]);
      assert.deepEqual(refused[0].body, { courier_user_id: "u-6", shift_id: "s-1", amount: 1_000_000, note: "kechki smena" });
      const shift = server.state.pos.shifts.find((s) => s.id === "s-1");
      assert.equal(shift.cash.courier_handover_amount, 0);

      await amount.fill("5000");
      await receive.click();
      await page.getByText("Kuryerdan 5 000 so'm qabul qilindi. Qolgan: 0 so'm").waitFor();
      await dialog.getByRole("button", { name: /Jasur/ }).getByText("naqd yo'q").waitFor();
      assert.equal(shift.cash.courier_handover_amount, 500_000);
      assert.equal(server.state.couriers.find((c) => c.id === "u-6").balance_amount, 0);
    },
  },
  {
    name: "the customer picker lists active customers, carries a phone search into a new customer and attaches it to the sale",
    async run({ page, server }) {
      await openTill(page, server);
      await page.getByRole("button", { name: "Mijozni biriktirish" }).click();
      const dialog = page.getByRole("dialog", { name: "Mijoz" });
      const found = dialog.getByRole("list", { name: "Topilgan mijozlar" });
      await found.getByRole("listitem").getByText("Aziza Karimova").waitFor();
      await found.getByText("3 ta xarid · 1 000,01 so'm").waitFor();
      assert.equal(await dialog.getByText("Bobur Aliyev").count(), 0, "an inactive customer is not offered");
      assert.doesNotMatch(server.requests("GET", "/api/v1/store/customers")[0].path, /[?&]q=/, "an empty search sends no q");
      await dialog.getByLabel("Mijozni qidirish").fill("yo'q odam");
      await dialog.getByText("Topilmadi.").waitFor();
      assert.match(server.requests("GET", "/api/v1/store/customers").at(-1).path, /[?&]q=yo/);

      await dialog.getByLabel("Mijozni qidirish").fill("+998 91");
      await dialog.getByRole("button", { name: "Yangi mijoz" }).click();
      assert.equal(await dialog.getByLabel("Telefon (ixtiyoriy)").inputValue(), "+998 91");
      assert.equal(await dialog.getByLabel("Ism").inputValue(), "");
      const save = dialog.getByRole("button", { name: "Saqlash va tanlash" });
      assert.equal(await save.isDisabled(), true, "a name is required");
      await dialog.getByLabel("Ism").fill(" Kamola ");
      await dialog.getByLabel("Telefon (ixtiyoriy)").fill("+998 90 123 45 67");
      await save.click();
      await dialog.getByText("Bu telefon raqami boshqa mijozda").waitFor();
      await dialog.getByLabel("Telefon (ixtiyoriy)").fill("+998 91 000 00 00");
      await save.click();
      await dialog.waitFor({ state: "detached" });
      const created = server.requests("POST", "/api/v1/store/customers");
      assert.deepEqual(created.at(-1).body, { name: "Kamola", phone: "+998 91 000 00 00" });
      assert.notEqual(created[0].headers["idempotency-key"], created[1].headers["idempotency-key"]);
      await page.getByText("Kamola +998 91 000 00 00").waitFor();

      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.keyboard.press("F4");
      await page.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      assert.equal(server.requests("POST", "/api/v1/store/pos/sales").at(-1).body.customer_id, "c-3");
    },
  },
];

/** Two presses in one task, as a quick double click reaches a busy page: the second lands before any redraw. */
const pressTwice = (button) =>
  button.evaluate((el) => {
    el.click();
    el.click();
  });

const operator = (page, server) => signIn(page, server, "operator@nonvoy.uz", "operator-parol-1", "/admin/orders");
const courier = (page, server) => signIn(page, server, "kuryer@nonvoy.uz", "kuryer-parol-1", "/courier");
const board = (page, column, number) => page.getByRole("region", { name: column }).getByLabel(`№ ${number}`);
const cashFigure = (page) => page.locator(".courier-figure", { hasText: "Bugun yig'ilgan naqd" });

/** Order 101 with a reason typed into its cancel dialog; gives the dialog. */
async function cancelDialogOf101(page) {
  await board(page, "Yangi", 101).getByRole("button", { name: "Bekor qilish" }).click();
  const dialog = page.getByRole("dialog", { name: "Buyurtmani bekor qilish" });
  await dialog.getByLabel("Sabab").fill("mijoz rad etdi");
  return dialog;
}

/** Job 201 on its way to the customer, the courier's cash dialog open on it; gives the dialog. */
export async function cashDialogOf201(page, server) {
  server.state.jobs.find((j) => j.id === "j-201").status = "picked_up";
  await courier(page, server);
  await page.getByLabel("№ 201").getByRole("button", { name: "Yetkazdim" }).click();
  const dialog = page.getByRole("dialog", { name: "Naqd pulni oldingizmi?" });
  await dialog.getByText("65 000 so'm").waitFor();
  return dialog;
}

// A double press sends one request, and the screen then shows its outcome with no refusal of a second one.
const doublePressRows = [
  {
    what: "the board's Tasdiqlash",
    path: "/api/v1/store/orders/o-101/actions",
    body: { action: "confirm" },
    async press(page, server) {
      await operator(page, server);
      await pressTwice(board(page, "Yangi", 101).getByRole("button", { name: "Tasdiqlash" }));
    },
    shown: (page) => board(page, "Tayyorlanmoqda", 101).waitFor(),
  },
  {
    what: "the cancel dialog's Bekor qilish",
    path: "/api/v1/store/orders/o-101/actions",
    body: { action: "cancel", reason: "mijoz rad etdi" },
    async press(page, server) {
      await operator(page, server);
      await pressTwice((await cancelDialogOf101(page)).getByRole("button", { name: "Bekor qilish" }));
    },
    async shown(page) {
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await board(page, "Yangi", 101).waitFor({ state: "detached" });
    },
  },
  {
    what: "a courier in the assign dialog",
    path: "/api/v1/store/delivery/jobs/j-102/actions",
    body: { action: "assign", courier_user_id: "u-6" },
    async press(page, server) {
      await operator(page, server);
      await board(page, "Tayyorlanmoqda", 102).getByRole("button", { name: "Kuryer tayinlash" }).click();
      await pressTwice(page.getByRole("dialog", { name: "Kuryer tayinlash" }).getByRole("button", { name: /Jasur/ }));
    },
    shown: (page) => board(page, "Tayyorlanmoqda", 102).getByText("Kuryerga tayinlangan · Jasur").waitFor(),
  },
  {
    what: "the courier's Ha, naqd oldim",
    path: "/api/v1/store/delivery/jobs/j-201/actions",
    body: { action: "delivered" },
    async press(page, server) {
      await pressTwice((await cashDialogOf201(page, server)).getByRole("button", { name: "Ha, naqd oldim" }));
    },
    async shown(page) {
      await page.getByText("Hozircha topshiriq yo'q").waitFor();
      await cashFigure(page).getByText("65 000 so'm").waitFor();
    },
  },
  {
    what: "the kitchen's Tayyor",
    path: "/api/v1/store/orders/tab-1/kitchen",
    body: { batch_no: 1, action: "ready" },
    async press(page, server) {
      await signInThroughApi(page.context(), server, "ofitsiant@nonvoy.uz", "ofitsiant-parol-1");
      const post = (path, body) => postAsSession(page.context(), server, path, body);
      const tab = (await post("/api/v1/store/tabs", { table_id: "tb-3" })).body.id;
      assert.equal(tab, "tab-1");
      await post(`/api/v1/store/tabs/${tab}/items`, { items: [{ variant_id: "v-non", qty: 2000, modifier_ids: [] }] });
      await post(`/api/v1/store/tabs/${tab}/send`, {});
      await page.goto(server.url + "/kitchen");
      await pressTwice(page.getByRole("region", { name: "Yangi" }).getByTestId("ticket").getByRole("button", { name: "Tayyor" }));
    },
    shown: (page) => page.getByRole("region", { name: "Tayyor — berilishini kutmoqda" }).getByTestId("ticket").waitFor(),
  },
];

/** The page asked for `readPath` (a GET whose address holds `query`) after it last sent an action to `actionPath`. */
function readAfterAction(server, actionPath, readPath, query = "") {
  const log = server.state.log;
  const at = log.findLastIndex((r) => r.method === "POST" && r.path.split("?")[0] === actionPath);
  return at >= 0 && log.slice(at + 1).some((r) => r.method === "GET" && r.path.split("?")[0] === readPath && r.path.includes(query));
}

/** A notice at the top of the window with `text`: it outlives the card or dialog pressed. */
const notice = (page, text) => page.locator("[data-sonner-toast]").filter({ hasText: text });

/** The courier Jasur, in a browser of his own, presses Buyurtmani oldim on job 201. */
async function courierPicksUp201(page, server) {
  const own = await page.context().browser().newContext({ locale: "uz-UZ", timezoneId: "Asia/Tashkent" });
  try {
    const phone = await own.newPage();
    await courier(phone, server);
    await phone.getByLabel("№ 201").getByRole("button", { name: "Buyurtmani oldim" }).click();
    await phone.getByLabel("№ 201").getByRole("button", { name: "Yetkazdim" }).waitFor();
  } finally {
    await own.close();
  }
}

/**
 * The operator's board with order 201 on its way to a courier who has accepted it: `open` opens a
 * dialog of its card; the courier then picks the order up while the board, its reads held, still
 * shows the order as before. Gives the dialog.
 */
async function staleBoardOf201(page, server, open) {
  server.state.jobs.find((j) => j.id === "j-201").status = "accepted";
  await operator(page, server);
  const dialog = await open(board(page, "Tayyor / yo'lda", 201));
  server.fault("GET", "/api/v1/store/queue", "held", null, -1);
  await courierPicksUp201(page, server);
  assert.equal(server.state.jobs.find((j) => j.id === "j-201").status, "picked_up");
  server.state.faults.clear();
  return dialog;
}

// An action the server refuses because the thing moved on without this screen: the screen reads the
// server again, which takes away the card or the dialog pressed, and the refusal is still told.
const refusedRows = [
  {
    what: "the board's Bekor qilish of an order the courier has meanwhile picked up",
    action: "/api/v1/store/orders/o-201/actions",
    refusal: "Bekor qilib bo'lmaydi",
    async act(page, server) {
      const dialog = await staleBoardOf201(page, server, async (card) => {
        await card.getByRole("button", { name: "Bekor qilish" }).click();
        const d = page.getByRole("dialog", { name: "Buyurtmani bekor qilish" });
        await d.getByLabel("Sabab").fill("mijoz rad etdi");
        return d;
      });
      await dialog.getByRole("button", { name: "Bekor qilish" }).click();
      return dialog;
    },
    read: ["/api/v1/store/queue", "statuses=placed"],
    notDone: (server) => assert.equal(server.state.orders.find((o) => o.id === "o-201").status, "ready"),
  },
  {
    what: "another courier chosen for an order the courier has meanwhile picked up",
    action: "/api/v1/store/delivery/jobs/j-201/actions",
    refusal: "Bajarib bo'lmaydi",
    async act(page, server) {
      const dialog = await staleBoardOf201(page, server, async (card) => {
        await card.getByRole("button", { name: "Kuryerni almashtirish" }).click();
        return page.getByRole("dialog", { name: "Kuryer tayinlash" });
      });
      await dialog.getByRole("button", { name: /Olim/ }).click();
      return dialog;
    },
    read: ["/api/v1/store/queue", "statuses=placed"],
    notDone: (server) => assert.equal(server.state.jobs.find((j) => j.id === "j-201").courier_user_id, "u-6"),
  },
  {
    what: "the board's Tasdiqlash of an order confirmed meanwhile in another tab",
    action: "/api/v1/store/orders/o-101/actions",
    refusal: "Bajarib bo'lmaydi",
    async act(page, server) {
      await operator(page, server);
      const card = board(page, "Yangi", 101);
      await card.getByRole("button", { name: "Tasdiqlash" }).waitFor();
      // The board's reads held meanwhile: it still shows the order as new.
      server.fault("GET", "/api/v1/store/queue", "held", null, -1);
      assert.equal((await postAsPage(page, "/api/v1/store/orders/o-101/actions", { action: "confirm" })).status, 200);
      server.state.faults.clear();
      await card.getByRole("button", { name: "Tasdiqlash" }).click();
      return card;
    },
    read: ["/api/v1/store/queue", "statuses=placed"],
    async notDone(server, page) {
      await board(page, "Tayyorlanmoqda", 101).waitFor();
      assert.equal(server.requests("POST", "/api/v1/store/orders/o-101/actions").length, 2);
    },
  },
  {
    what: "the courier's Qabul qilaman on a job whose order was cancelled meanwhile",
    action: "/api/v1/store/delivery/jobs/j-201/actions",
    refusal: "Bu holatda bajarib bo'lmaydi",
    async act(page, server) {
      await courier(page, server);
      const card = page.getByLabel("№ 201");
      await card.getByRole("button", { name: "Qabul qilaman" }).waitFor();
      server.fault("GET", "/api/v1/store/delivery/jobs", "held", null, -1);
      server.state.orders.find((o) => o.id === "o-201").status = "cancelled";
      server.state.jobs.find((j) => j.id === "j-201").status = "cancelled";
      server.state.faults.clear();
      await card.getByRole("button", { name: "Qabul qilaman" }).click();
      return card;
    },
    read: ["/api/v1/store/delivery/jobs", "mine=true"],
    notDone: (server) => assert.equal(server.state.jobs.find((j) => j.id === "j-201").status, "cancelled"),
  },
];

/** The courier presses Qabul qilaman on job 201 once `change` has moved it on at the server. */
const acceptAfter = (what, change) => ({
  what: `the courier accepts a job ${what}`,
  async act(page, server) {
    await courier(page, server);
    const card = page.getByLabel("№ 201");
    await card.getByRole("button", { name: "Qabul qilaman" }).waitFor();
    change(server.state);
    await card.getByRole("button", { name: "Qabul qilaman" }).click();
    return { told: page.locator("[data-sonner-toast]"), gone: card };
  },
  action: "/api/v1/store/delivery/jobs/j-201/actions",
  read: ["/api/v1/store/delivery/jobs", "mine=true"],
  shown: (page) => page.getByText("Hozircha topshiriq yo'q").waitFor(),
});

// After a refusal or a lost reply the screen reads again at once what the server holds, before it
// tells anything: a card of a job that is no longer the courier's goes, and a booked action shows as done.
const rereadRows = [
  acceptAfter("whose order was cancelled meanwhile", (state) => {
    state.orders.find((o) => o.id === "o-201").status = "cancelled";
    state.jobs.find((j) => j.id === "j-201").status = "cancelled";
  }),
  acceptAfter("given to another courier meanwhile", (state) => {
    state.jobs.find((j) => j.id === "j-201").courier_user_id = "u-7";
  }),
  {
    what: "the board cancels an order and the reply is lost",
    async act(page, server) {
      await operator(page, server);
      const dialog = await cancelDialogOf101(page);
      // Booked, then the connection drops; Chromium may send it again by itself, and that is lost too.
      server.fault("POST", "/api/v1/store/orders/o-101/actions", "booked", null, -1);
      await dialog.getByRole("button", { name: "Bekor qilish" }).click();
      return { told: page.locator("[data-sonner-toast]"), gone: dialog };
    },
    action: "/api/v1/store/orders/o-101/actions",
    read: ["/api/v1/store/queue", "statuses=placed"],
    async shown(page, server) {
      await board(page, "Yangi", 101).waitFor({ state: "detached" });
      assert.equal(await page.getByRole("dialog").count(), 0, "nothing left to press again");
      assert.equal(server.state.orders.find((o) => o.id === "o-101").status, "cancelled");
    },
  },
  {
    what: "the courier's cash is confirmed and the reply is lost",
    async act(page, server) {
      const dialog = await cashDialogOf201(page, server);
      server.fault("POST", "/api/v1/store/delivery/jobs/j-201/actions", "booked", null, -1);
      await dialog.getByRole("button", { name: "Ha, naqd oldim" }).click();
      return { told: page.locator("[data-sonner-toast]"), gone: dialog };
    },
    action: "/api/v1/store/delivery/jobs/j-201/actions",
    read: ["/api/v1/store/delivery/jobs", "statuses=delivered"],
    async shown(page) {
      await cashFigure(page).getByText("65 000 so'm").waitFor();
      await page.getByText("1 ta").waitFor();
      await page.getByText("Hozircha topshiriq yo'q").waitFor();
    },
  },
];

const oneRequestCases = [
  ...doublePressRows.map((row) => ({
    name: `a double press on ${row.what} sends one request and shows its outcome`,
    async run({ page, server }) {
      await row.press(page, server);
      await row.shown(page);
      await waitFor(() => server.requests("POST", row.path).every((r) => r.status !== undefined), "the requests answered");
      assert.deepEqual(server.requests("POST", row.path).map((r) => r.body), [row.body]);
      assert.equal(await page.getByRole("alert").count(), 0, "no refusal told");
    },
  })),
  ...rereadRows.map((row) => ({
    name: `when ${row.what}, the screen reads the server again before it tells anything`,
    async run({ page, server }) {
      const { told, gone } = await row.act(page, server);
      await waitFor(async () => (await gone.count()) === 0 || (await told.count()) > 0, "the outcome shown");
      assert.ok(readAfterAction(server, row.action, ...row.read), "read again before the outcome was shown");
      server.state.faults.clear();
      await row.shown(page, server);
    },
  })),
  ...refusedRows.map((row) => ({
    name: `when ${row.what}, the refusal is told after the screen has read the server again`,
    async run({ page, server }) {
      const pressed = await row.act(page, server);
      const told = notice(page, row.refusal);
      await told.waitFor();
      assert.ok(readAfterAction(server, row.action, ...row.read), "read again before the refusal was told");
      assert.equal(await pressed.count(), 0, "the card or dialog pressed is gone with the re-read");
      assert.deepEqual(server.requests("POST", row.action).at(-1).status, 409);
      await row.notDone(server, page);
      server.release();
    },
  })),
  {
    name: "after an answered action the board does not offer it again until the board has been read again",
    async run({ page, server }) {
      await operator(page, server);
      const confirm = board(page, "Yangi", 101).getByRole("button", { name: "Tasdiqlash" });
      await confirm.waitFor();
      server.fault("GET", "/api/v1/store/queue", "held", null, -1);
      await confirm.click();
      await waitFor(
        () =>
          server.requests("POST", "/api/v1/store/orders/o-101/actions")[0]?.status === 200 &&
          readAfterAction(server, "/api/v1/store/orders/o-101/actions", "/api/v1/store/queue"),
        "the answer and the re-read asked for",
      );
      // Whatever the answer set off has been drawn by the next frame.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
      assert.equal(await confirm.isDisabled(), true, "no second confirm offered on the old list");
      await pressTwice(confirm);
      server.state.faults.clear();
      server.release();
      await board(page, "Tayyorlanmoqda", 101).waitFor();
      assert.equal(server.requests("POST", "/api/v1/store/orders/o-101/actions").length, 1);
    },
  },
];

export default [...orderCases, ...tillCases, ...courierCases, ...oneRequestCases];
