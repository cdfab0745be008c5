// Browser cases of the Idempotency-Key of every request that creates something:
// a reply lost after the server booked the request; the body edited, or the
// dialog closed (the screen left) and opened again with the same or another
// input; the request confirmed again: the server books once and the screen
// shows what was booked. An edited sale, phone order and tab line show the
// booked one and keep the rest to send. Also the product editor's second save
// and a dish tapped while a tab's lines are being sent.
import assert from "node:assert/strict";
import { grantTillSidePaths, postAsSession, signInThroughApi, waitUntil } from "./harness.mjs";
import { signIn } from "./sales.cases.mjs";
import { answerHeldByKey } from "./till-fixtures.mjs";

const NBSP = "\u00a0";
export const LOST = "Server bilan aloqa yo'q";
const REUSED = "So'rov boshqa ma'lumot bilan allaqachon yuborilgan";

/** The requests at this path that the server carried out: each stored answer of a key is one booking. */
export const bookings = (server, path) =>
  [...server.state.idempotency.entries()].filter(([id, kept]) => id.startsWith(`POST ${path} `) && kept.status < 300).length;

/** The cashier at the till in an ordinary browser, with the rights and modules the till's side paths need. */
export async function openTill(page, server) {
  grantTillSidePaths(server);
  await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
  await page.getByRole("heading", { name: "Savat", exact: true }).waitFor();
}

/**
 * What the waiter did before: a tab on Stol 1 with a loaf sent to the kitchen, through the same API. The
 * waiter is signed in, and the case's page has not loaded a screen yet.
 */
export async function tabWithLoaf(page, server) {
  await signInThroughApi(page.context(), server, "ofitsiant@nonvoy.uz", "ofitsiant-parol-1");
  const post = async (path, body) => (await postAsSession(page.context(), server, path, body)).status;
  assert.equal(await post("/api/v1/store/tabs", { table_id: "tb-1" }), 201);
  assert.equal(await post("/api/v1/store/tabs/tab-1/items", { items: [{ variant_id: "v-non", qty: 1000, modifier_ids: [] }] }), 200);
  assert.equal(await post("/api/v1/store/tabs/tab-1/send", {}), 200);
}

/** The tab's payment dialog with a discount typed: its confirm button, and the discount changed. */
export async function openTabPayment({ page }) {
  await page.getByRole("button", { name: /^To'lov · / }).click();
  const pay = page.getByRole("dialog", { name: "To'lov" });
  await pay.getByLabel("Chegirma").fill("1 000");
  return { confirm: pay.getByRole("button", { name: "To'lovni tasdiqlash" }), edit: () => pay.getByLabel("Chegirma").fill("500") };
}

/** Order № 103's handover paid with sixty thousand tendered, the queue's re-reads held: its confirm button, and the amount changed. */
export async function openPickupPayment({ page, server }) {
  await page.getByRole("button", { name: /^Buyurtmalar/ }).click();
  const dialog = page.getByRole("dialog", { name: "Olib ketish buyurtmalari" });
  await dialog.getByLabel("№ 103").getByRole("button", { name: "Topshirish · 50 000 so'm" }).click();
  holdReads(server, "/api/v1/store/queue");
  const pay = page.getByRole("dialog", { name: "To'lov" });
  await pay.getByLabel("Mijoz bergan summa").fill("60000");
  return { confirm: pay.getByRole("button", { name: "To'lovni tasdiqlash" }), edit: () => pay.getByLabel("Mijoz bergan summa").fill("100000") };
}

/** Escape until no dialog is left open: the user walks away from the attempt. */
export async function closeDialogs(page) {
  // A dialog under another one is hidden from the roles while the upper one is open: each is told by its title.
  while ((await page.getByRole("dialog").count()) > 0) {
    const title = await page.getByRole("dialog").last().getAttribute("aria-labelledby");
    await page.keyboard.press("Escape");
    await waitUntil(async () => (await page.locator(`[role=dialog][aria-labelledby="${title}"]`).count()) === 0, "a dialog to close");
  }
}

/** The waiter leaves the tab for the floor and comes back to it. */
async function leaveTab(page) {
  await closeDialogs(page);
  await page.getByRole("link", { name: "Zal", exact: true }).click();
  await page.getByText(/ta band · /).waitFor();
  await page.goBack();
  await page.getByText("Hisob № 501").waitFor();
}

/**
 * Keeps the screen's re-reads of `path` waiting: what the server now holds does not reach the
 * screen before the user tries again, as on a connection that has just lost a reply.
 */
export const holdReads = (server, path) => server.fault("GET", path, "held", null, -1);

/** The owner on the settings screen. */
async function openSettings(page, server) {
  await signIn(page, server, "rahbar@nonvoy.uz", "rahbar-parol-1", "/admin/settings");
  await page.getByRole("heading", { name: "Sozlamalar", level: 1 }).waitFor();
}

/** The add button of the settings card that holds this list. */
const addIn = (page, list) => page.getByRole("list", { name: list }).locator("xpath=..").getByRole("button", { name: "Qo'shish" });

/** The owner leaves the settings for the customers and comes back. */
async function leaveSettings({ page }) {
  await page.getByRole("link", { name: "Mijozlar" }).first().click();
  await page.getByRole("heading", { name: "Mijozlar", level: 1 }).waitFor();
  await page.goBack();
  await page.getByRole("heading", { name: "Sozlamalar", level: 1 }).waitFor();
}

/** The card reads its list again once the connection is back: the booked one is in it, and the card takes the next name. */
async function shownInList({ page, server }, path, list, name) {
  server.state.faults.delete(`GET ${path}`);
  server.release();
  await page.getByRole("list", { name: list }).getByText(name).waitFor();
  await waitUntil(async () => (await page.getByRole("list", { name: list }).locator("xpath=..").getByRole("textbox").first().inputValue()) === "", "the name to clear");
}

// One row per request that creates something, in a dialog or a screen: `setup` brings the user to
// it, `open` opens its dialog (again) with the first input and answers the button that sends it and
// how the user changes the input, `leave` closes the dialog or leaves the screen, and `shown` waits
// for what the screen shows of the booked request (the first input, whatever was sent after it).
const createPaths = [
  {
    what: "an online sale",
    path: "/api/v1/store/pos/sales",
    async setup({ page, server }) {
      await openTill(page, server);
      await page.getByRole("button", { name: /^Non\b/ }).click();
    },
    async open({ page }) {
      await page.getByRole("button", { name: "To'lov (F4)" }).click();
      const pay = page.getByRole("dialog", { name: "To'lov" });
      await pay.getByLabel("Mijoz bergan summa").fill("10000");
      return { confirm: pay.getByRole("button", { name: "To'lovni tasdiqlash" }), edit: () => pay.getByLabel("Mijoz bergan summa").fill("20000") };
    },
    learnt: true,
    // A confirmed sale is a purchase the till completes by itself under its key: the shop's answers are
    // held after the loss, so that the cashier's press comes before that completion, as the case says.
    completes: true,
    leave: ({ page }) => closeDialogs(page),
    async shown({ page }) {
      const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
      // The change of the ten thousand tendered first.
      await receipt.getByText(`5${NBSP}000`).first().waitFor();
    },
  },
  {
    what: "a return",
    path: "/api/v1/store/orders/o-1/returns",
    async setup({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1", "/admin/sales/o-1");
    },
    async open({ page }) {
      await page.getByRole("button", { name: "Qaytarish", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Qaytarish · chek № 2001" });
      await dialog.getByLabel("Go'sht · Mol qaytarish miqdori").fill("0,5");
      await dialog.getByPlaceholder("masalan: sifat muammosi").fill("sifat");
      return {
        confirm: dialog.getByRole("button", { name: "Qaytarishni tasdiqlash" }),
        edit: () => dialog.getByLabel("Go'sht · Mol qaytarish miqdori").fill("0,3"),
        field: dialog.getByLabel("Go'sht · Mol qaytarish miqdori"),
      };
    },
    earlier: /Go'sht 0,5\skg/,
    // "A new one" that finds the earlier return booked shows it, and sends the input at the next press.
    pressAgain: true,
    leave: ({ page }) => closeDialogs(page),
    async shown({ page }) {
      const dialog = page.getByRole("dialog", { name: "Qaytarish bajarildi" });
      await dialog.getByText("0,5", { exact: false }).first().waitFor();
    },
    held: (server) => server.state.sales.orders.find((o) => o.id === "o-1").items.find((i) => i.id === "li-gosht").returned_qty,
    // The first attempt's half kilogram, not 0.8 kg or 1 kg.
    heldAfter: (before) => before + 500,
  },
  {
    what: "a stock receipt",
    path: "/api/v1/store/inventory/adjustments",
    async setup({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1", "/admin/inventory");
      await page.getByRole("row", { name: /^Non/ }).getByText(`12${NBSP}dona`).waitFor();
    },
    async open({ page }) {
      await page.getByRole("row", { name: /^Non/ }).getByRole("button", { name: "Kirim / tuzatish" }).click();
      const dialog = page.getByRole("dialog", { name: "Non" });
      await dialog.getByText("Hozirgi qoldiq:", { exact: false }).waitFor();
      await dialog.getByLabel("Miqdor").fill("5");
      return { confirm: dialog.getByRole("button", { name: "Saqlash" }), edit: () => dialog.getByLabel("Miqdor").fill("6"), field: dialog.getByLabel("Miqdor") };
    },
    earlier: /Non: Kirim 5\sdona/,
    leave: ({ page }) => closeDialogs(page),
    async shown({ page }) {
      await page.getByText("Ombor yangilandi").first().waitFor();
      await page.getByRole("row", { name: /^Non/ }).getByText(`17${NBSP}dona`).waitFor();
    },
    held: (server) => server.state.inventory.rows["b-1"][0].on_hand_qty,
    // 12 and the first receipt of 5: 17, not 22 or 23.
    heldAfter: (before) => before + 5000,
  },
  {
    what: "a cash movement",
    path: "/api/v1/store/pos/shifts/s-1/cash-movements",
    setup: ({ page, server }) => openTill(page, server),
    async open({ page }) {
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Kassaga pul kiritish / chiqarish" }).click();
      const dialog = page.getByRole("dialog", { name: "Zaviv harakati" });
      await dialog.getByLabel("Summa").fill("50 000");
      await dialog.getByLabel("Sabab").fill("inkassatsiya");
      return { confirm: dialog.getByRole("button", { name: "Saqlash" }), edit: () => dialog.getByLabel("Summa").fill("60 000"), field: dialog.getByLabel("Summa") };
    },
    earlier: /Chiqarish 50\s000\sso'm, inkassatsiya/,
    leave: ({ page }) => closeDialogs(page),
    // Saved: the dialog closes.
    shown: ({ page }) => waitUntil(async () => (await page.getByRole("dialog").count()) === 0, "the dialog to close"),
    held: (server) => server.state.pos.shifts.find((s) => s.id === "s-1").cash.cash_out_amount,
    // The fifty thousand of the first attempt, once.
    heldAfter: (before) => before + 5_000_000,
  },
  {
    what: "a courier's cash",
    path: "/api/v1/store/pos/courier-settlements",
    setup: ({ page, server }) => openTill(page, server),
    async open({ page }) {
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Kuryerdan naqd qabul qilish" }).click();
      const dialog = page.getByRole("dialog", { name: "Kuryerdan naqd qabul qilish" });
      await dialog.getByRole("button", { name: /Jasur/ }).click();
      // A third of what the courier holds: two of them fit.
      await dialog.getByLabel("Qabul qilinayotgan summa").fill("5000");
      return {
        confirm: dialog.getByRole("button", { name: "Qabul qilish" }),
        edit: () => dialog.getByLabel("Qabul qilinayotgan summa").fill("3000"),
        field: dialog.getByLabel("Qabul qilinayotgan summa"),
      };
    },
    earlier: /Jasur\b.* 5\s000\sso'm/,
    leave: ({ page }) => closeDialogs(page),
    shown: ({ page }) => page.getByText(`Kuryerdan 5${NBSP}000 so'm qabul qilindi`, { exact: false }).first().waitFor(),
  },
  {
    what: "a pickup handover",
    path: "/api/v1/store/orders/o-103/handover",
    setup: ({ page, server }) => openTill(page, server),
    open: openPickupPayment,
    learnt: true,
    leave: ({ page }) => closeDialogs(page),
    // The change of the sixty thousand tendered first.
    shown: ({ page }) => page.getByRole("dialog", { name: "Olib ketish buyurtmalari" }).getByText(`10${NBSP}000`).first().waitFor(),
  },
  {
    what: "a new tab",
    path: "/api/v1/store/tabs",
    async setup({ page, server }) {
      await signIn(page, server, "ofitsiant@nonvoy.uz", "ofitsiant-parol-1", "/floor");
      await page.getByRole("button", { name: /^Stol 1\b/ }).waitFor();
      holdReads(server, "/api/v1/store/floor");
    },
    async open({ page }) {
      await page.getByRole("button", { name: /^Stol 1\b/ }).click();
      const dialog = page.getByRole("dialog", { name: "Stol 1" });
      await dialog.getByLabel("Mehmonlar soni (ixtiyoriy)").fill("3");
      return {
        confirm: dialog.getByRole("button", { name: "Hisob ochish" }),
        edit: () => dialog.getByLabel("Mehmonlar soni (ixtiyoriy)").fill("4"),
        field: dialog.getByLabel("Mehmonlar soni (ixtiyoriy)"),
      };
    },
    earlier: /Stol 1 \(3\)/,
    // The tab booked under the lost reply is served and paid before the table's next guests come.
    between: ({ server }) => {
      for (const o of server.state.sales.orders) if (o.table_id === "tb-1") o.status = "completed";
    },
    leave: ({ page }) => closeDialogs(page),
    async shown({ page, server }) {
      await waitUntil(() => new URL(page.url()).pathname.startsWith("/floor/tab-"), "the booked tab to open");
      const id = decodeURIComponent(new URL(page.url()).pathname.split("/").at(-1));
      assert.equal(server.state.sales.orders.find((o) => o.id === id)?.guests, 3, "the guests of the first attempt");
    },
  },
  {
    what: "a tab's new lines",
    path: "/api/v1/store/tabs/tab-1/items",
    async setup({ page, server }) {
      await tabWithLoaf(page, server);
      await page.goto(server.url + "/floor/tab-1");
      await page.getByText("Hisob № 501").waitFor();
    },
    async open({ page }) {
      await page.getByRole("button", { name: /^Non \d/ }).click();
      return {
        confirm: page.getByRole("button", { name: /^Oshxonaga yuborish/ }),
        edit: () => page.getByRole("button", { name: /^Non \d/ }).click(),
      };
    },
    learnt: true,
    leave: ({ page }) => leaveTab(page),
    shown: ({ page }) => page.getByText("Oshxonaga yuborildi").first().waitFor(),
    // The loaf sent before and the one of the first attempt: two, not three.
    held: (server) => loavesOn(server, "tab-1"),
    heldAfter: (before) => before + 1000,
  },
  {
    what: "a tab's payment",
    path: "/api/v1/store/tabs/tab-1/pay",
    async setup({ page, server }) {
      await tabWithLoaf(page, server);
      await page.goto(server.url + "/floor/tab-1");
      await page.getByText("Hisob № 501").waitFor();
      holdReads(server, "/api/v1/store/orders/tab-1");
    },
    open: openTabPayment,
    learnt: true,
    leave: ({ page }) => leaveTab(page),
    shown: ({ page }) => page.getByRole("dialog", { name: "Hisob yopildi" }).waitFor(),
  },
  {
    what: "a customer card",
    path: "/api/v1/store/customers",
    async setup({ page, server }) {
      await signIn(page, server, "rahbar@nonvoy.uz", "rahbar-parol-1", "/admin/customers");
    },
    async open({ page }) {
      await page.getByRole("button", { name: "Yangi mijoz" }).click();
      const dialog = page.getByRole("dialog", { name: "Yangi mijoz" });
      await dialog.getByLabel("Ism").fill("Kamola");
      return {
        confirm: dialog.getByRole("button", { name: "Saqlash" }),
        edit: () => dialog.getByLabel("Ism").fill("Bobur Toshmatov"),
        field: dialog.getByLabel("Ism"),
      };
    },
    earlier: /: Kamola\./,
    leave: ({ page }) => closeDialogs(page),
    shown: ({ page }) => page.getByRole("heading", { name: "Kamola", exact: true }).waitFor(),
  },
  {
    what: "a customer made at the till",
    path: "/api/v1/store/customers",
    setup: ({ page, server }) => openTill(page, server),
    async open({ page }) {
      await page.getByRole("button", { name: "Mijozni biriktirish" }).click();
      const dialog = page.getByRole("dialog", { name: "Mijoz" });
      await dialog.getByRole("button", { name: "Yangi mijoz" }).click();
      await dialog.getByLabel("Ism").fill("Kamola");
      return {
        confirm: dialog.getByRole("button", { name: "Saqlash va tanlash" }),
        edit: () => dialog.getByLabel("Ism").fill("Bobur Toshmatov"),
        field: dialog.getByLabel("Ism"),
      };
    },
    earlier: /: Kamola\./,
    leave: ({ page }) => closeDialogs(page),
    shown: ({ page }) => page.getByText("Kamola", { exact: true }).first().waitFor(),
  },
  {
    what: "a phone order",
    path: "/api/v1/store/orders",
    setup: ({ page, server }) => signIn(page, server, "operator@nonvoy.uz", "operator-parol-1"),
    async open({ page }) {
      await page.getByRole("button", { name: "Yangi buyurtma" }).click();
      const dialog = page.getByRole("dialog", { name: "Yangi buyurtma" });
      await dialog.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("button", { name: /^Qo'shish · / }).click();
      await dialog.getByLabel("Telefon *").fill("90 123 45 67");
      return {
        confirm: dialog.getByRole("button", { name: "Buyurtmani qabul qilish" }),
        edit: () => dialog.getByLabel("Telefon *").fill("91 765 43 21"),
        field: dialog.getByLabel("Telefon *"),
      };
    },
    earlier: /90\s?123\s?45\s?67/,
    leave: ({ page }) => closeDialogs(page),
    async shown({ page, server }) {
      await waitUntil(() => /^\/admin\/sales\/./.test(new URL(page.url()).pathname), "the booked order to open");
      const id = decodeURIComponent(new URL(page.url()).pathname.split("/").at(-1));
      assert.equal(server.state.orders.find((o) => o.id === id)?.customer_name ?? "", "", "the order as first sent, without the name");
    },
  },
  {
    what: "a category",
    path: "/api/v1/store/categories",
    async setup({ page, server }) {
      await openSettings(page, server);
      await page.getByRole("list", { name: "Kategoriyalar" }).getByText("Mavsumiy").waitFor();
      // The next one's place is counted from the list the card holds.
      holdReads(server, "/api/v1/store/categories");
    },
    async open({ page }) {
      const field = page.getByLabel("Yangi kategoriya nomi");
      await field.fill("Shirinliklar");
      return { confirm: addIn(page, "Kategoriyalar"), edit: () => field.fill("Desertlar"), field };
    },
    earlier: /: Shirinliklar\./,
    leave: leaveSettings,
    shown: (ctx) => shownInList(ctx, "/api/v1/store/categories", "Kategoriyalar", "Shirinliklar"),
  },
  {
    what: "a table",
    path: "/api/v1/store/tables",
    async setup({ page, server }) {
      await openSettings(page, server);
      await page.getByRole("list", { name: "Stollar" }).getByText("Terrasa").waitFor();
      holdReads(server, "/api/v1/store/floor");
    },
    async open({ page }) {
      const field = page.getByLabel("Yangi stol nomi");
      await field.fill("Stol 13");
      return { confirm: addIn(page, "Stollar"), edit: () => field.fill("Stol 14"), field };
    },
    earlier: /: Stol 13\./,
    // A table's name is one in its branch: a second one of it is refused, not booked.
    unique: true,
    leave: leaveSettings,
    shown: (ctx) => shownInList(ctx, "/api/v1/store/floor", "Stollar", "Stol 13"),
  },
  {
    what: "a modifier group",
    path: "/api/v1/store/modifier-groups",
    setup: ({ page, server }) => openSettings(page, server),
    async open({ page }) {
      await page.getByRole("button", { name: "Guruh", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Yangi modifikator guruhi" });
      const field = dialog.getByLabel("Guruh nomi");
      await field.fill("Souslar");
      await dialog.getByLabel("Nomi", { exact: true }).fill("Ketchup");
      return { confirm: dialog.getByRole("button", { name: "Saqlash" }), edit: () => field.fill("Ziravorlar"), field };
    },
    earlier: /: Souslar\./,
    leave: ({ page }) => closeDialogs(page),
    shown: ({ page }) => page.getByRole("list", { name: "Modifikator guruhlari" }).getByText("Souslar").waitFor(),
  },
  {
    what: "a staff member",
    path: "/api/v1/store/members",
    async setup({ page, server }) {
      await signIn(page, server, "rahbar@nonvoy.uz", "rahbar-parol-1", "/admin/staff");
      await page.getByText("Rustam (siz)").waitFor();
    },
    async open({ page }) {
      await page.getByRole("button", { name: "Yangi xodim" }).click();
      const dialog = page.getByRole("dialog", { name: "Yangi xodim" });
      await dialog.getByLabel("Ism familiya").fill("Jasur Toshev");
      const field = dialog.getByLabel("Email (login)");
      await field.fill("jasur@nonvoy.uz");
      return { confirm: dialog.getByRole("button", { name: "Yaratish" }), edit: () => field.fill("bobur@nonvoy.uz"), field };
    },
    earlier: /Jasur Toshev, jasur@nonvoy\.uz/,
    // An e-mail is one person's login: a second member with it is refused, not booked.
    unique: true,
    leave: ({ page }) => closeDialogs(page),
    shown: ({ page }) => page.getByRole("dialog", { name: "Xodim yaratildi" }).getByText("jasur@nonvoy.uz").waitFor(),
  },
];

/** The loaves on the tab at the server, in milli-units. */
export const loavesOn = (server, tabId) =>
  server.state.sales.orders.find((o) => o.id === tabId).items.filter((i) => i.product_name === "Non" && i.kitchen_status !== "voided").reduce((n, i) => n + i.qty, 0);

// What the user does after the lost reply, before confirming again.
const afterLoss = [
  { how: "body edited in the same dialog", reopen: false, edit: true },
  { how: "closed and opened again, the same input", reopen: true, edit: false },
  { how: "closed and opened again, another input", reopen: true, edit: true },
];

// Another input after a lost reply is not what was booked: only where the earlier booking is the
// outcome itself (a payment of one order, lines chosen at the till or on a tab) is it the one shown.
const keyCases = createPaths.flatMap((row) =>
  afterLoss.filter((then) => row.learnt || !then.edit).map((then) => ({
    name: `${row.what}: reply lost, ${then.how}, confirmed → one booking, the booked one shown`,
    async run({ page, server }) {
      const ctx = { page, server };
      await row.setup(ctx);
      let screen = await row.open(ctx);
      const before = row.held?.(server);
      const earlier = bookings(server, row.path);
      const tried = server.requests("POST", row.path).length;
      // Booked, then the connection drops; Chromium may send it again by itself, and that is lost too.
      server.fault("POST", row.path, "booked", null, -1);
      await screen.confirm.click();
      await page.getByText(LOST, { exact: false }).first().waitFor();
      await waitUntil(() => screen.confirm.isEnabled(), "the failed attempt to settle");
      if (row.completes) server.fault("POST", row.path, "held", null, -1);
      else server.state.faults.delete(`POST ${row.path}`);
      // The till's own send of the kept sale may leave before the press, which then waits for its answer.
      const held = server.requests("POST", row.path).length;
      assert.equal(bookings(server, row.path), earlier + 1, "the first attempt was booked");

      if (then.reopen) {
        await row.leave(ctx);
        screen = await row.open(ctx);
      }
      if (then.edit) await screen.edit();
      const sent = server.requests("POST", row.path).length;
      await screen.confirm.click();
      // The same input once the user moved on: asked, and answered "the same request again" by its key.
      // A purchase is the same purchase whatever sum the customer tendered: its lines are asked about too,
      // and its kept body is what goes again, never the edited one.
      if (then.reopen && (!then.edit || row.completes)) await answer(page, "O'sha so'rov", "O'sha so'rov");
      if (row.completes) {
        await waitUntil(() => server.state.held.length > 0, "the kept sale to be sent again");
        server.state.faults.delete(`POST ${row.path}`);
        server.release();
      }
      const answered = row.completes ? held : sent;
      await waitUntil(() => server.requests("POST", row.path).slice(answered).some((r) => r.status !== undefined && r.status < 300), "the booked answer");
      await row.shown(ctx);
      assert.equal(bookings(server, row.path), earlier + 1, "booked once");
      if (row.held) assert.deepEqual(row.held(server), row.heldAfter(before));
      const keys = server.requests("POST", row.path).slice(tried);
      assert.equal(new Set(keys.map((r) => r.headers["idempotency-key"])).size, 1, "the same key as the lost attempt");
      if (row.completes) assert.ok(keys.every((r) => JSON.stringify(r.body) === JSON.stringify(keys[0].body)), "only the kept body under its key");
      assert.equal(await page.getByText(REUSED).count(), 0, "the refusal is not the end of it");
    },
  })),
);

/**
 * A reply lost after the server booked the request: the next requests at the path are booked and their replies dropped.
 * `hold`: the shop's answers are then held until the case lets them go (a lost sale is completed by the till by itself).
 */
export async function loseReplyOf(page, server, path, confirm, hold = false) {
  server.fault("POST", path, "booked", null, -1);
  await confirm.click();
  await page.getByText(LOST, { exact: false }).first().waitFor();
  await waitUntil(() => confirm.isEnabled(), "the failed attempt to settle");
  if (hold) server.fault("POST", path, "held", null, -1);
  else server.state.faults.delete(`POST ${path}`);
}

/** The `n` sends held at the shop let go, with the shop answering again. */
export async function shopBack(server, path, n) {
  await waitUntil(() => server.state.held.length === n, `${n} sends held at the shop`);
  server.state.faults.delete(`POST ${path}`);
  server.release();
}

export const SALES = "/api/v1/store/pos/sales";

// The body changed after a lost reply: the server refuses it under the open key, and the page asks
// for the booked body again under that key and shows its answer before anything new is sent.
export const BOOKED = "Javobi yo'qolgan avvalgi so'rov bajarilgan: ";

/**
 * The page's question before the same input goes out again, answered by keys: the focus starts on
 * the likelier answer (`suggested`, when the case says which), and the question names the input.
 */
export async function answer(page, name, suggested) {
  const question = page.getByRole("alertdialog", { name: "Yana yuborilsinmi?" });
  await question.waitFor();
  assert.doesNotMatch(await question.textContent(), /\.:/, "no full stop before a colon");
  const button = question.getByRole("button", { name, exact: true });
  const focused = (b) => b.evaluate((el) => el === document.activeElement);
  await waitUntil(
    () => question.getByRole("button").evaluateAll((bs) => bs.includes(document.activeElement)),
    "one of the question's answers to take the focus",
  );
  if (suggested) assert.ok(await focused(question.getByRole("button", { name: suggested, exact: true })), `"${suggested}" suggested`);
  if (!(await focused(button))) await page.keyboard.press("Tab");
  await waitUntil(() => focused(button), `the focus on "${name}"`);
  await page.keyboard.press("Enter");
  await question.waitFor({ state: "detached" });
}

export const keysOf = (server, path) => server.requests("POST", path).map((r) => r.headers["idempotency-key"]);

// A reply lost, the dialog closed, and later another write to the same target: the server refuses it
// under the open key, the page learns the earlier one was booked and says so, with its own amount or
// name; the new input was not booked, is not shown as booked, and stays for the next press.
const laterCases = createPaths
  .filter((row) => row.earlier)
  .map((row) => ({
    name: `${row.what}: reply lost, dialog closed, another write later → the earlier booking told as itself, the new input kept, the next press books it once`,
    async run({ page, server }) {
      const ctx = { page, server };
      await row.setup(ctx);
      let screen = await row.open(ctx);
      const earlier = bookings(server, row.path);
      await loseReplyOf(page, server, row.path, screen.confirm);
      assert.equal(bookings(server, row.path), earlier + 1, "the first attempt was booked");
      await row.leave(ctx);
      await row.between?.(ctx);
      screen = await row.open(ctx);
      // Opened on an attempt without an answer: what was sent, and that its outcome is unknown.
      await page.getByText("Avvalgi so'rovning javobi kelmagan: ", { exact: false }).filter({ hasText: row.earlier }).first().waitFor();
      await screen.edit();
      // A money field groups its digits once left: the digits are what the user typed.
      const value = async () => (await screen.field.inputValue()).replace(/\s/g, "");
      const typed = await value();
      const sent = server.requests("POST", row.path).length;
      await screen.confirm.click();
      await page.getByText(BOOKED, { exact: false }).filter({ hasText: row.earlier }).first().waitFor();
      assert.equal(bookings(server, row.path), earlier + 1, "the new input is not booked");
      assert.ok(await screen.confirm.isVisible(), "the dialog stays open");
      assert.equal(await value(), typed, "the new input as the user left it");
      await waitUntil(() => screen.confirm.isEnabled(), "the confirm to be pressable");
      await screen.confirm.click();
      await waitUntil(() => bookings(server, row.path) === earlier + 2, "the new input to be booked");
      const all = server.requests("POST", row.path);
      assert.deepEqual(all.at(-1).body, all[sent].body, "what was booked next is the new input");
      const keys = keysOf(server, row.path);
      assert.notEqual(keys.at(-1), keys[0], "under a new key");
      assert.equal(bookings(server, row.path), earlier + 2, "booked once");
    },
  }));

// The same input again once the user moved on: asked, and answered "a new one": two bookings.
const againCases = createPaths
  // A payment of one order is made once: there is no second one to ask for.
  .filter((row) => !/\/(pay|handover)$/.test(row.path) && !row.unique)
  .map((row) => ({
    name: `${row.what}: reply lost, dialog closed, the same input again, answered "a new one" → two bookings`,
    async run({ page, server }) {
      const ctx = { page, server };
      await row.setup(ctx);
      let screen = await row.open(ctx);
      const earlier = bookings(server, row.path);
      const before = server.requests("POST", row.path).length;
      await loseReplyOf(page, server, row.path, screen.confirm, row.completes);
      await row.leave(ctx);
      await row.between?.(ctx);
      screen = await row.open(ctx);
      await screen.confirm.click();
      await answer(page, "Yangi so'rov");
      if (row.pressAgain) {
        await page.getByText(BOOKED, { exact: false }).filter({ hasText: row.earlier }).first().waitFor();
        assert.equal(bookings(server, row.path), earlier + 1, "nothing new before the press");
        await screen.confirm.click();
      }
      if (row.completes) await shopBack(server, row.path, 2);
      await waitUntil(() => bookings(server, row.path) === earlier + 2, "two bookings");
      const keys = new Set(keysOf(server, row.path).slice(before));
      assert.equal(keys.size, 2, "the kept one under its key, the new one under a new key");
    },
  }));

/** The cart's lines at the till (an empty cart says so in a line of its own). */
export const cartLines = (page) => page.locator("ul.cart-lines > li:not(.muted)");

export async function payAtTill(page, tendered) {
  await page.getByRole("button", { name: "To'lov (F4)" }).click();
  const pay = page.getByRole("dialog", { name: "To'lov" });
  await pay.getByLabel("Mijoz bergan summa").fill(tendered);
  return pay.getByRole("button", { name: "To'lovni tasdiqlash" });
}

/** A loaf sold at the till, its reply lost, the payment dialog closed (`hold`: the shop's answers held then). */
export async function loafLost(page, server, hold = false) {
  await openTill(page, server);
  await page.getByRole("button", { name: /^Non\b/ }).click();
  await loseReplyOf(page, server, SALES, await payAtTill(page, "10000"), hold);
  await closeDialogs(page);
}

export async function clearCart(page) {
  await page.getByRole("button", { name: "Tozalash" }).click();
  await waitUntil(async () => (await cartLines(page).count()) === 0, "the cart to empty");
}

// A cart with other lines than the lost sale's is the next purchase: it goes under a key of its own at
// the press, and the lost loaf, a purchase handed over, is still completed by the till under its own key.
// A cart that still holds the loaf asks first whether it is that purchase (suggesting "that was it"
// unless the cart was emptied since); answered "a new one", two bookings are right here.
// The shop holds both sends until both are out, so neither order depends on timing.
const nextPurchaseCases = [
  { what: "cart kept and grown", between: async () => {}, adds: [/^Mahsulot 01\b/], items: ["v-m01", "v-non"], suggested: true },
  { what: "cart emptied, the next customer with other items", between: clearCart, adds: [/^Mahsulot 01\b/], items: ["v-m01"] },
  { what: "cart emptied, kept and grown by the next customer", between: clearCart, adds: [/^Non\b/, /^Mahsulot 01\b/], items: ["v-m01", "v-non"], suggested: true },
].map((row) => ({
  name: `the till, ${row.what} after a lost reply: ${row.suggested ? "asked whether the loaf is that purchase, \"a new one\": " : ""}the cart sold under a key of its own, the lost loaf completed by the till, each shown as itself`,
  async run({ page, server }) {
    await loafLost(page, server, true);
    await row.between(page);
    for (const name of row.adds) if ((await cartLines(page).filter({ hasText: name }).count()) === 0) await page.getByRole("button", { name }).click();
    await waitUntil(async () => (await cartLines(page).count()) === row.items.length, "the cart's lines");
    if (row.suggested) {
      await page.getByRole("button", { name: "To'lov (F4)" }).click();
      const question = page.getByRole("alertdialog", { name: "Bu o'sha xaridmi?" });
      await question.getByText("Non ×1 — 5\u00a0000\u00a0so'm", { exact: false }).waitFor();
      // Neither answer is suggested: each has its key, and Enter picks none.
      await answerHeldByKey(page, "keep");
      const pay = page.getByRole("dialog", { name: "To'lov" });
      await pay.getByLabel("Mijoz bergan summa").fill("100000");
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
    } else await (await payAtTill(page, "100000")).click();
    await shopBack(server, SALES, 2);
    const receipt = page.getByRole("dialog", { name: "Savdo yakunlandi" });
    await receipt.waitFor();
    await waitUntil(() => server.state.pos.sales.length === 2, "the loaf and the cart, each booked");
    const sold = server.state.pos.sales.map((s) => s.body.items.map((i) => i.variant_id).sort().join("+")).sort();
    assert.deepEqual(sold, [row.items.join("+"), "v-non"].sort());
    const sends = server.requests("POST", SALES);
    assert.equal(new Set(sends.map((r) => r.headers["idempotency-key"])).size, 2, "two keys");
    assert.equal(new Set(sends.map((r) => r.headers["idempotency-key"] + JSON.stringify(r.body))).size, 2, "one body per key");
    // The receipt on the screen is this cart's; the loaf's is a notice that opens it.
    await page.getByTestId("receipt").getByText("Mahsulot 01", { exact: false }).first().waitFor();
    assert.equal(await receipt.getByText(BOOKED, { exact: false }).count(), 0);
    await closeDialogs(page);
    assert.equal(await cartLines(page).count(), 0, "the cart sold");
    await page.getByRole("status").filter({ hasText: "Javobi kelmagan savdo yakunlandi: chek № A-1001." }).getByRole("button", { name: "Chekni ochish" }).click();
    await receipt.getByText("A-1001", { exact: false }).first().waitFor();
    assert.equal(await page.getByTestId("receipt").getByText("Mahsulot 01", { exact: false }).count(), 0, "the loaf's own receipt");
  },
}));

const tillCases = [
  ...nextPurchaseCases,
  {
    name: "the till, cart emptied after a lost reply, the next customer with the same items: asked, \"a new one\" sells both",
    async run({ page, server }) {
      await loafLost(page, server, true);
      await clearCart(page);
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await (await payAtTill(page, "10000")).click();
      await answer(page, "Yangi so'rov");
      await shopBack(server, SALES, 2);
      await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
      await waitUntil(() => server.state.pos.sales.length === 2, "both loaves sold");
      assert.equal(new Set(keysOf(server, SALES)).size, 2);
      assert.equal(await cartLines(page).count(), 0, "the sale made now empties the cart");
    },
  },
];

/** Two clicks in one go, before the page draws anything between them: a double click on a busy till. */
const doubleClick = (confirm) => confirm.evaluate((b) => (b.click(), b.click()));

/** Enter held on the button: the first key and three repeats, sent at once. */
async function holdEnter(page, confirm) {
  await confirm.focus();
  const cdp = await page.context().newCDPSession(page);
  const key = { key: "Enter", code: "Enter", text: "\r", unmodifiedText: "\r", windowsVirtualKeyCode: 13 };
  try {
    await Promise.all([0, 1, 2, 3].map((i) => cdp.send("Input.dispatchKeyEvent", { type: "keyDown", autoRepeat: i > 0, ...key })));
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Enter", code: "Enter", windowsVirtualKeyCode: 13 });
  } finally {
    await cdp.detach().catch(() => {});
  }
}

// One press, one request: with the first request held at the server, a double click or a held Enter
// on every create button sends one request, and every press gets its outcome.
const presses = [
  { how: "double click", press: (page, confirm) => doubleClick(confirm) },
  { how: "held Enter", press: holdEnter },
];
const onePressCases = createPaths.flatMap((row) =>
  presses.map(({ how, press }) => ({
    name: `${row.what}: ${how} with the first request held → one request`,
    async run({ page, server }) {
      const ctx = { page, server };
      await row.setup(ctx);
      const screen = await row.open(ctx);
      const before = server.requests("POST", row.path).length;
      const booked = bookings(server, row.path);
      server.fault("POST", row.path, "held", null, -1);
      await press(page, screen.confirm);
      await waitUntil(() => server.state.held.length > 0, "the first request to reach the server");
      server.state.faults.delete(`POST ${row.path}`);
      server.release();
      await waitUntil(() => bookings(server, row.path) === booked + 1, "the request to be booked");
      await waitUntil(
        () => server.requests("POST", row.path).slice(before).every((r) => r.status !== undefined),
        "every request sent to be answered",
      );
      assert.equal(server.requests("POST", row.path).length - before, 1, "one request");
    },
  })),
);

const learntCases = [
  {
    name: "a tab's new line raised from 1 to 2 after a lost send: the earlier line told, the waiter takes it out, the bill and the kitchen get 2, not 3",
    async run({ page, server }) {
      await tabWithLoaf(page, server);
      await page.goto(server.url + "/floor/tab-1");
      await page.getByText("Hisob № 501").waitFor();
      const before = loavesOn(server, "tab-1");
      await page.getByRole("button", { name: /^Mahsulot 01 \d/ }).click();
      await loseReplyOf(page, server, "/api/v1/store/tabs/tab-1/items", page.getByRole("button", { name: /^Oshxonaga yuborish/ }));
      await page.getByRole("button", { name: /^Mahsulot 01 \d/ }).click();
      await page.getByRole("button", { name: /^Oshxonaga yuborish/ }).click();
      await page.getByText("Oshxonaga yuborildi").first().waitFor();
      // The lines sent earlier are told as themselves; the waiter says the first of the two was that send.
      await page.getByText(BOOKED, { exact: false }).filter({ hasText: "Mahsulot 01 ×1" }).waitFor();
      await page.getByRole("button", { name: "O'sha edi: olib tashlash" }).click();
      const m01 = () =>
        server.state.sales.orders.find((o) => o.id === "tab-1").items
          .filter((i) => i.product_name === "Mahsulot 01" && i.kitchen_status !== "voided").reduce((n, i) => n + i.qty, 0);
      assert.equal(m01(), 1000, "the booked line once");
      // The one raised after the lost send is still the waiter's to send.
      await page.getByRole("button", { name: "Oshxonaga yuborish (1)" }).click();
      await waitUntil(() => m01() === 2000, "the rest of the line to be sent");
      await page.getByRole("button", { name: /^Oshxonaga yuborish/ }).filter({ hasText: "(1)" }).waitFor({ state: "detached" });
      assert.equal(m01(), 2000, "two on the bill, as the waiter raised it");
      assert.equal(loavesOn(server, "tab-1"), before);
    },
  },
];

export default [
  ...keyCases,
  ...laterCases,
  ...againCases,
  ...tillCases,
  ...onePressCases,
  ...learntCases,
  {
    name: "a product saved with a new variant and saved again holds that variant once",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1", "/admin/products/p-non");
      await page.getByRole("heading", { name: "Non" }).waitFor();
      const product = server.state.catalog.products.find((p) => p.id === "p-non");
      const before = product.variants.length;
      await page.getByRole("button", { name: "Variant", exact: true }).click();
      await page.getByLabel("Variant nomi").last().fill("Katta");
      await page.getByLabel("Narx", { exact: true }).last().fill("6000");
      await page.getByRole("button", { name: "Saqlash" }).click();
      await waitUntil(() => server.requests("PUT", "/api/v1/store/products/p-non").length === 1, "the first save");
      await page.getByText("Saqlandi").first().waitFor();
      await page.getByLabel("Nomi", { exact: true }).fill("Non (tandir)");
      await page.getByRole("button", { name: "Saqlash" }).click();
      await waitUntil(() => server.requests("PUT", "/api/v1/store/products/p-non").length === 2, "the second save");
      await page.getByRole("heading", { name: "Non (tandir)" }).waitFor();
      const [, second] = server.requests("PUT", "/api/v1/store/products/p-non");
      const katta = second.body.variants.filter((v) => v.name === "Katta");
      assert.equal(katta.length, 1);
      assert.ok(katta[0].id, "the saved variant goes with its id");
      assert.equal(product.variants.filter((v) => v.name === "Katta").length, 1, "the server holds it once");
      assert.equal(product.variants.length, before + 1);
    },
  },
  {
    name: "a dish tapped while the tab's lines go to the kitchen stays as a new line",
    async run({ page, server }) {
      await tabWithLoaf(page, server);
      await page.goto(server.url + "/floor/tab-1");
      await page.getByText("Hisob № 501").waitFor();
      await page.getByRole("button", { name: /^Non \d/ }).click();
      server.fault("POST", "/api/v1/store/tabs/tab-1/items", "held", null, 1);
      await page.getByRole("button", { name: "Oshxonaga yuborish (1)" }).click();
      await waitUntil(() => server.state.held.length === 1, "the lines to be on their way");
      await page.getByRole("button", { name: /^Mahsulot 01 \d/ }).click();
      server.release();
      await page.getByText("Oshxonaga yuborildi").waitFor();
      await page.getByRole("button", { name: "Oshxonaga yuborish (1)" }).waitFor();
      const [sent] = server.requests("POST", "/api/v1/store/tabs/tab-1/items").slice(-1);
      assert.deepEqual(sent.body, { items: [{ variant_id: "v-non", qty: 1000, modifier_ids: [] }] });
      await page.getByRole("button", { name: "Oshxonaga yuborish (1)" }).click();
      await waitUntil(() => server.requests("POST", "/api/v1/store/tabs/tab-1/items").length === 3, "the dish to be sent");
      assert.deepEqual(server.requests("POST", "/api/v1/store/tabs/tab-1/items").at(-1).body.items.map((i) => i.variant_id), ["v-m01"]);
    },
  },
];
