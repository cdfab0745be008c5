// Browser cases of the Idempotency-Key of every request that creates something:
// a reply lost after the server booked the request, the body edited, the
// request confirmed again: the server books once and the screen shows what it
// holds. Also the product editor's second save and a dish tapped while a tab's
// lines are being sent.
import assert from "node:assert/strict";
import { grantTillSidePaths, postAsPage, waitUntil } from "./harness.mjs";
import { signIn } from "./sales.cases.mjs";

const NBSP = "\u00a0";
const LOST = "Server bilan aloqa yo'q";
const REUSED = "So'rov boshqa ma'lumot bilan allaqachon yuborilgan";

/** The requests at this path that the server carried out: each stored answer of a key is one booking. */
const bookings = (server, path) =>
  [...server.state.idempotency.entries()].filter(([id, kept]) => id.startsWith(`POST ${path} `) && kept.status < 300).length;

/** The cashier at the till in an ordinary browser, with the rights and modules the till's side paths need. */
async function openTill(page, server) {
  grantTillSidePaths(server);
  await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
  await page.getByRole("heading", { name: "Savat", exact: true }).waitFor();
}

/** What the waiter did before: a tab on Stol 1 with a loaf sent to the kitchen, through the same API. */
async function tabWithLoaf(page, server) {
  await signIn(page, server, "ofitsiant@nonvoy.uz", "ofitsiant-parol-1");
  const post = async (path, body) => (await postAsPage(page, path, body)).status;
  assert.equal(await post("/api/v1/store/tabs", { table_id: "tb-1" }), 201);
  assert.equal(await post("/api/v1/store/tabs/tab-1/items", { items: [{ variant_id: "v-non", qty: 1000, modifier_ids: [] }] }), 200);
  assert.equal(await post("/api/v1/store/tabs/tab-1/send", {}), 200);
}

// One row per request that creates something: how to reach it with a first body, the button that
// sends it, how the user edits the body, and the query the screen must read again after the refusal.
const createPaths = [
  {
    what: "an online sale",
    path: "/api/v1/store/pos/sales",
    reread: "/api/v1/store/pos/catalog",
    async start({ page, server }) {
      await openTill(page, server);
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("button", { name: "To'lov (F4)" }).click();
      const pay = page.getByRole("dialog", { name: "To'lov" });
      await pay.getByLabel("Mijoz bergan summa").fill("10000");
      return { confirm: pay.getByRole("button", { name: "To'lovni tasdiqlash" }), edit: () => pay.getByLabel("Mijoz bergan summa").fill("20000") };
    },
  },
  {
    what: "a return",
    path: "/api/v1/store/orders/o-1/returns",
    reread: "/api/v1/store/orders/o-1",
    async start({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1");
      await page.goto(server.url + "/admin/sales/o-1");
      await page.getByRole("button", { name: "Qaytarish", exact: true }).click();
      const dialog = page.getByRole("dialog", { name: "Qaytarish · chek № 2001" });
      await dialog.getByLabel("Go'sht · Mol qaytarish miqdori").fill("0,5");
      await dialog.getByPlaceholder("masalan: sifat muammosi").fill("sifat");
      return {
        confirm: dialog.getByRole("button", { name: "Qaytarishni tasdiqlash" }),
        edit: () => dialog.getByLabel("Go'sht · Mol qaytarish miqdori").fill("0,3"),
      };
    },
    held: (server) => server.state.sales.orders.find((o) => o.id === "o-1").items.find((i) => i.id === "li-gosht").returned_qty,
    // The first attempt's half kilogram, not 0.8 kg.
    heldAfter: (before) => before + 500,
  },
  {
    what: "a stock receipt",
    path: "/api/v1/store/inventory/adjustments",
    reread: "/api/v1/store/inventory",
    async start({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1");
      await page.goto(server.url + "/admin/inventory");
      await page.getByRole("row", { name: /^Non/ }).getByText(`12${NBSP}dona`).waitFor();
      await page.getByRole("row", { name: /^Non/ }).getByRole("button", { name: "Kirim / tuzatish" }).click();
      const dialog = page.getByRole("dialog", { name: "Non" });
      await dialog.getByText(`Hozirgi qoldiq: 12${NBSP}dona`).waitFor();
      await dialog.getByLabel("Miqdor").fill("5");
      return { confirm: dialog.getByRole("button", { name: "Saqlash" }), edit: () => dialog.getByLabel("Miqdor").fill("6") };
    },
    held: (server) => server.state.inventory.rows["b-1"][0].on_hand_qty,
    // 12 and the first receipt of 5: 17, not 23.
    heldAfter: (before) => before + 5000,
  },
  {
    what: "a cash movement",
    path: "/api/v1/store/pos/shifts/s-1/cash-movements",
    reread: "/api/v1/store/pos/shifts/s-1",
    async start({ page, server }) {
      await openTill(page, server);
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Kassaga pul kiritish / chiqarish" }).click();
      const dialog = page.getByRole("dialog", { name: "Zaviv harakati" });
      await dialog.getByLabel("Summa").fill("50 000");
      await dialog.getByLabel("Sabab").fill("inkassatsiya");
      return { confirm: dialog.getByRole("button", { name: "Saqlash" }), edit: () => dialog.getByLabel("Summa").fill("60 000") };
    },
  },
  {
    what: "a courier's cash",
    path: "/api/v1/store/pos/courier-settlements",
    reread: "/api/v1/store/delivery/couriers",
    async start({ page, server }) {
      await openTill(page, server);
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Kuryerdan naqd qabul qilish" }).click();
      const dialog = page.getByRole("dialog", { name: "Kuryerdan naqd qabul qilish" });
      await dialog.getByRole("button", { name: /Jasur/ }).click();
      await dialog.getByLabel("Qabul qilinayotgan summa").fill("10000");
      return {
        confirm: dialog.getByRole("button", { name: "Qabul qilish" }),
        edit: () => dialog.getByLabel("Qabul qilinayotgan summa").fill("5000"),
      };
    },
  },
  {
    what: "a pickup handover",
    path: "/api/v1/store/orders/o-103/handover",
    reread: "/api/v1/store/queue",
    async start({ page, server }) {
      await openTill(page, server);
      await page.getByRole("button", { name: /^Buyurtmalar/ }).click();
      const dialog = page.getByRole("dialog", { name: "Olib ketish buyurtmalari" });
      await dialog.getByLabel("№ 103").getByRole("button", { name: "Topshirish · 50 000 so'm" }).click();
      const pay = page.getByRole("dialog", { name: "To'lov" });
      await pay.getByLabel("Mijoz bergan summa").fill("60000");
      return { confirm: pay.getByRole("button", { name: "To'lovni tasdiqlash" }), edit: () => pay.getByLabel("Mijoz bergan summa").fill("100000") };
    },
  },
  {
    what: "a new tab",
    path: "/api/v1/store/tabs",
    reread: "/api/v1/store/floor",
    async start({ page, server }) {
      await signIn(page, server, "ofitsiant@nonvoy.uz", "ofitsiant-parol-1");
      await page.goto(server.url + "/floor");
      await page.getByRole("button", { name: /^Stol 1\b/ }).click();
      const dialog = page.getByRole("dialog", { name: "Stol 1" });
      await dialog.getByLabel("Mehmonlar soni (ixtiyoriy)").fill("3");
      return { confirm: dialog.getByRole("button", { name: "Hisob ochish" }), edit: () => dialog.getByLabel("Mehmonlar soni (ixtiyoriy)").fill("4") };
    },
  },
  {
    what: "a tab's new lines",
    path: "/api/v1/store/tabs/tab-1/items",
    reread: "/api/v1/store/orders/tab-1",
    async start({ page, server }) {
      await tabWithLoaf(page, server);
      await page.goto(server.url + "/floor/tab-1");
      await page.getByText("Hisob № 501").waitFor();
      await page.getByRole("button", { name: /^Non \d/ }).click();
      return {
        confirm: page.getByRole("button", { name: /^Oshxonaga yuborish/ }),
        edit: () => page.getByRole("button", { name: /^Non \d/ }).click(),
      };
    },
  },
  {
    what: "a tab's payment",
    path: "/api/v1/store/tabs/tab-1/pay",
    reread: "/api/v1/store/orders/tab-1",
    async start({ page, server }) {
      await tabWithLoaf(page, server);
      await page.goto(server.url + "/floor/tab-1");
      await page.getByRole("button", { name: /^To'lov · / }).click();
      const pay = page.getByRole("dialog", { name: "To'lov" });
      await pay.getByLabel("Chegirma").fill("1 000");
      return { confirm: pay.getByRole("button", { name: "To'lovni tasdiqlash" }), edit: () => pay.getByLabel("Chegirma").fill("500") };
    },
  },
  {
    what: "a customer card",
    path: "/api/v1/store/customers",
    reread: "/api/v1/store/customers",
    async start({ page, server }) {
      await signIn(page, server, "rahbar@nonvoy.uz", "rahbar-parol-1");
      await page.goto(server.url + "/admin/customers");
      await page.getByRole("button", { name: "Yangi mijoz" }).click();
      const dialog = page.getByRole("dialog", { name: "Yangi mijoz" });
      await dialog.getByLabel("Ism").fill("Kamola");
      return { confirm: dialog.getByRole("button", { name: "Saqlash" }), edit: () => dialog.getByLabel("Ism").fill("Kamola Yo'ldosheva") };
    },
  },
  {
    what: "a customer made at the till",
    path: "/api/v1/store/customers",
    reread: "/api/v1/store/customers",
    async start({ page, server }) {
      await openTill(page, server);
      await page.getByRole("button", { name: "Mijozni biriktirish" }).click();
      const dialog = page.getByRole("dialog", { name: "Mijoz" });
      await dialog.getByRole("button", { name: "Yangi mijoz" }).click();
      await dialog.getByLabel("Ism").fill("Kamola");
      return { confirm: dialog.getByRole("button", { name: "Saqlash va tanlash" }), edit: () => dialog.getByLabel("Ism").fill("Kamola Yo'ldosheva") };
    },
  },
  {
    what: "a phone order",
    path: "/api/v1/store/orders",
    reread: "/api/v1/store/queue",
    async start({ page, server }) {
      await signIn(page, server, "operator@nonvoy.uz", "operator-parol-1");
      await page.getByRole("button", { name: "Yangi buyurtma" }).click();
      const dialog = page.getByRole("dialog", { name: "Yangi buyurtma" });
      await dialog.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("button", { name: /^Qo'shish · / }).click();
      await dialog.getByLabel("Telefon *").fill("90 123 45 67");
      return { confirm: dialog.getByRole("button", { name: "Buyurtmani qabul qilish" }), edit: () => dialog.getByLabel("Ismi").fill("Kamola") };
    },
  },
];

const keyCases = createPaths.map((row) => ({
  name: `${row.what}: reply lost, body edited, confirmed again → one booking at the server, the refusal shown and the screen read again`,
  async run({ page, server }) {
    const screen = await row.start({ page, server });
    const before = row.held?.(server);
    const earlier = bookings(server, row.path);
    const tried = server.requests("POST", row.path).length;
    // Booked, then the connection drops; Chromium may send it again by itself, and that is lost too.
    server.fault("POST", row.path, "booked", null, -1);
    await screen.confirm.click();
    await page.getByText(LOST, { exact: false }).first().waitFor();
    await waitUntil(() => screen.confirm.isEnabled(), "the failed attempt to settle");
    server.state.faults.delete(`POST ${row.path}`);
    assert.equal(bookings(server, row.path), earlier + 1, "the first attempt was booked");

    await screen.edit();
    const sent = server.requests("POST", row.path).length;
    const asked = server.requests("GET", row.reread).length;
    await screen.confirm.click();
    await waitUntil(() => server.requests("POST", row.path).slice(sent).some((r) => r.status !== undefined), "the answer to the second attempt");
    assert.equal(bookings(server, row.path), earlier + 1, "booked once");
    if (row.held) assert.equal(row.held(server), row.heldAfter(before));
    const keys = server.requests("POST", row.path).slice(tried);
    assert.equal(new Set(keys.map((r) => r.headers["idempotency-key"])).size, 1, "the same key as the lost attempt");
    await page.getByText(REUSED).first().waitFor();
    await waitUntil(() => server.requests("GET", row.reread).length > asked, "the screen to read what was booked");
  },
}));

export default [
  ...keyCases,
  {
    name: "a product saved with a new variant and saved again holds that variant once",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1");
      await page.goto(server.url + "/admin/products/p-non");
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
      await page.getByRole("button", { name: /^Mahsulot 01\b/ }).click();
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
