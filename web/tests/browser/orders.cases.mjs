// Browser cases of fulfilment against the fake shop server: a phone order with
// delivery, the pickup handover and the courier cash at the till, and the
// courier's own screen.
import assert from "node:assert/strict";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

async function signIn(page, server, email, password, landing) {
  await page.goto(server.url + "/login");
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Parol", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Kirish" }).click();
  await page.waitForURL((u) => u.pathname === landing);
}

async function waitFor(cond, what) {
  for (let i = 0; i < 100; i++) {
    if (await cond()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("timed out waiting for " + what);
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
      await submit.click();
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

export default [...orderCases, ...courierCases];
