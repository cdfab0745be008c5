// Browser cases of the restaurant screens against the fake shop server: a tab
// from the floor through the kitchen to its payment, with the keys its requests
// carry; new lines held as they are while they are sent; a tab moved, cancelled
// and opened twice on one table.
import assert from "node:assert/strict";
import { fakeShell, openSignedIn, pairedStatus, postAsPage, waitUntil } from "./harness.mjs";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const sum = (s) => s.replace(/ /g, "\u00a0");

async function signIn(page, server, email, password) {
  await openSignedIn(page, server, email, password, "/floor");
}

async function waitFor(cond, what) {
  return waitUntil(cond, what);
}

/** A till paired with the shop at its own address; its requests go through the core to the fake server. */
const shellStatus = (() => {
  const st = pairedStatus();
  return { ...st, device: { ...st.device, base_url: "https://nonvoy.pelvarok.uz" }, last_base_url: "https://nonvoy.pelvarok.uz" };
})();

export default [
  {
    name: "a tab goes from the floor through the kitchen to its payment",
    async run({ page, server }) {
      await signIn(page, server, "ofitsiant@nonvoy.uz", "ofitsiant-parol-1");
      await page.getByText("0 ta band · 3 ta bo'sh").waitFor();
      await page.getByRole("button", { name: /^Stol 1\b/ }).click();
      const dialog = page.getByRole("dialog", { name: "Stol 1" });
      await dialog.getByText("Yangi hisob ochiladi.").waitFor();
      for (const bad of ["0", "101", "2.5"]) {
        await dialog.getByLabel("Mehmonlar soni (ixtiyoriy)").fill(bad);
        assert.ok(await dialog.getByRole("button", { name: "Hisob ochish" }).isDisabled(), `guests ${bad} refused`);
      }
      await dialog.getByLabel("Mehmonlar soni (ixtiyoriy)").fill("3");
      await dialog.getByLabel("Mehmonlar soni (ixtiyoriy)").press("Enter");
      await page.waitForURL(/\/floor\/tab-1$/);
      const [opened] = server.requests("POST", "/api/v1/store/tabs");
      assert.equal(JSON.stringify(opened.body), '{"table_id":"tb-1","guests":3}');
      assert.match(opened.headers["idempotency-key"], UUID);
      await page.getByText("Hisob № 501").waitFor();
      await page.getByText("Hisob bo'sh. Taom tanlang.").waitFor();

      // A loaf goes straight to the new lines; osh is cooked, so it asks for a kitchen note.
      await page.getByRole("button", { name: /^Non\b/ }).click();
      await page.getByRole("button", { name: /^Osh\b/ }).click();
      const product = page.getByRole("dialog");
      await product.getByText("Kichik").click();
      await product.getByLabel("Oshxona uchun izoh").fill("achchiq bo'lmasin");
      await product.getByRole("button", { name: /^Qo'shish · / }).click();
      await page.getByText("“achchiq bo'lmasin”").waitFor();
      const send = page.getByRole("button", { name: "Oshxonaga yuborish (2)" });
      assert.ok(await page.getByRole("button", { name: /^To'lov · / }).isDisabled(), "no payment before the lines are sent");
      await page.getByText("To'lovdan oldin qatorlarni oshxonaga yuboring.").waitFor();

      // The first attempt's answer is lost: sent again, the lines carry the same key and land once.
      server.fault("POST", "/api/v1/store/tabs/tab-1/items", 0, null, -1);
      await send.click();
      await page.getByText("Server bilan aloqa yo'q. Internetni tekshiring").waitFor();
      await waitFor(async () => !(await send.isDisabled()), "the failed send to settle");
      server.state.faults.clear();
      await send.click();
      await page.getByText("Oshxonaga yuborildi").waitFor();
      const items = server.requests("POST", "/api/v1/store/tabs/tab-1/items");
      assert.ok(items.length >= 2);
      assert.equal(
        JSON.stringify(items.at(-1).body),
        '{"items":[{"variant_id":"v-non","qty":1000,"modifier_ids":[]},' +
          '{"variant_id":"v-osh","qty":1000,"modifier_ids":["m-small"],"note":"achchiq bo\'lmasin"}]}',
      );
      assert.equal(new Set(items.map((r) => r.headers["idempotency-key"])).size, 1, "one key for the one body");
      assert.equal(server.requests("POST", "/api/v1/store/tabs/tab-1/send").length, 1);
      await page.getByText("1-partiya").waitFor();
      assert.equal(await page.getByText("Oshxonada").count(), 2);

      // The queue board and the kitchen see the batch.
      await page.goto(server.url + "/display");
      await page.locator(".queue-half").first().getByText("501").waitFor();
      await page.getByText("Готово — заберите!").waitFor();
      await page.goto(server.url + "/kitchen");
      const ticket = page.getByTestId("ticket");
      await ticket.getByText("Stol 1").waitFor();
      await ticket.getByText("Hisob № 501").waitFor();
      await ticket.getByText("“achchiq bo'lmasin”").waitFor();
      await ticket.getByRole("button", { name: "Boshlash" }).click();
      await page.getByRole("region", { name: "Tayyorlanmoqda" }).getByTestId("ticket").waitFor();
      await page.getByTestId("ticket").getByRole("button", { name: "Tayyor" }).click();
      await page.getByRole("region", { name: "Tayyor — berilishini kutmoqda" }).getByText("Ofitsiant/kassir bergach ekrandan ketadi").waitFor();
      assert.deepEqual(
        server.requests("POST", "/api/v1/store/orders/tab-1/kitchen").map((r) => r.body),
        [{ batch_no: 1, action: "start" }, { batch_no: 1, action: "ready" }],
      );

      // Back on the floor the table shows its waiting food; the waiter serves it.
      await page.getByRole("link", { name: "Zal" }).click();
      const tile = page.getByRole("link", { name: /^Stol 1\b/ });
      await tile.getByText("tayyor 2").waitFor();
      assert.match(await tile.getAttribute("class"), /floor-tile-ready/);
      await tile.click();
      await page.getByRole("button", { name: "Berildi" }).click();
      await waitFor(async () => (await page.getByText("Berildi", { exact: true }).count()) === 2, "both lines served");

      // 5 000 + 45 000 with 10 % service; 1 000 off: 49 000 + 4 900.
      await page.getByText("Xizmat haqi (10%)").waitFor();
      await page.getByRole("button", { name: `To'lov · ${sum("55 000 so'm")}` }).click();
      const pay = page.getByRole("dialog", { name: "To'lov" });
      await pay.getByLabel("Chegirma").fill("60 000");
      await pay.getByText("Chegirma summadan oshmasin").waitFor();
      await pay.getByText(sum("Jami: 55 000 so'm")).waitFor();
      await pay.getByLabel("Chegirma").fill("1 000");
      await pay.getByText(sum("Jami: 53 900 so'm")).waitFor();
      server.fault("POST", "/api/v1/store/tabs/tab-1/pay", 0, null, -1);
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await pay.getByText("Server bilan aloqa yo'q. Internetni tekshiring").waitFor();
      server.state.faults.clear();
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).click();
      await page.getByRole("heading", { name: "Hisob yopildi" }).waitFor();
      const pays = server.requests("POST", "/api/v1/store/tabs/tab-1/pay");
      assert.ok(pays.length >= 2);
      assert.equal(
        JSON.stringify(pays.at(-1).body),
        '{"shift_id":"s-zal-1","payments":[{"method":"cash","amount":5390000,"tendered_amount":5390000}],"discount_amount":100000}',
      );
      assert.equal(new Set(pays.map((r) => r.headers["idempotency-key"])).size, 1, "one key for the one payment");
      await page.getByTestId("receipt").getByText("CHEK № T-501").waitFor();
      // Enter goes back to the floor; printing the bill again is a deliberate press.
      const back = page.getByRole("button", { name: "Zalga qaytish" });
      await waitFor(() => back.evaluate((el) => el === document.activeElement), "the way back to the floor focused");
      await page.keyboard.press("Enter");
      await page.waitForURL(/\/floor$/);
      assert.equal(server.state.log.filter((r) => r.method === "POST" && r.path.endsWith("/printed")).length, 0, "Enter printed the bill");
      await page.getByText("0 ta band · 3 ta bo'sh").waitFor();
    },
  },
  {
    name: "the new lines being sent cannot be lowered or removed meanwhile; a dish tapped meanwhile stays to be sent next",
    async run({ page, server }) {
      await signIn(page, server, "ofitsiant@nonvoy.uz", "ofitsiant-parol-1");
      const tab = (await postAsPage(page, "/api/v1/store/tabs", { table_id: "tb-3" })).body.id;
      await page.goto(`${server.url}/floor/${tab}`);
      await page.getByText("Hisob bo'sh. Taom tanlang.").waitFor();
      const non = page.getByRole("button", { name: /^Non\b/ });
      await non.click();
      await non.click();
      const line = page.getByTestId("new-line");
      await line.getByText("2\u00a0dona").waitFor();

      server.fault("POST", `/api/v1/store/tabs/${tab}/items`, "held", null, 1);
      await page.getByRole("button", { name: "Oshxonaga yuborish (1)" }).click();
      await waitFor(() => server.state.held.length === 1, "the lines on their way");
      for (const label of ["Kamaytirish", "Olib tashlash"]) {
        const button = line.getByRole("button", { name: label });
        assert.equal(await button.isDisabled(), true, `${label} locked while the line is sent`);
        await button.evaluate((el) => el.click());
      }
      await line.getByText("2\u00a0dona").waitFor();
      // Another loaf is a dish of its own: it is not part of the send and stays a new line after it.
      await non.click();
      await line.getByText("3\u00a0dona").waitFor();
      server.release();

      await page.getByText("Oshxonaga yuborildi").waitFor();
      await page.getByTestId("tab-line").getByText("2\u00a0dona × 5\u00a0000\u00a0so'm").waitFor();
      await line.getByText("1\u00a0dona").waitFor();
      assert.equal(await line.getByRole("button", { name: "Kamaytirish" }).isDisabled(), false, "the line left is the waiter's again");
      const [sent] = server.requests("POST", `/api/v1/store/tabs/${tab}/items`);
      assert.deepEqual(sent.body, { items: [{ variant_id: "v-non", qty: 2000, modifier_ids: [] }] });
      const order = server.state.sales.orders.find((o) => o.id === tab);
      assert.deepEqual(order.items.filter((i) => i.kitchen_status !== "voided").map((i) => i.qty), [2000]);
    },
  },
  {
    name: "paying a tab while the user's shifts cannot be read says why, and a retry or closing gets the cashier out",
    async run({ page, server }) {
      await signIn(page, server, "ofitsiant@nonvoy.uz", "ofitsiant-parol-1");
      const tab = (await postAsPage(page, "/api/v1/store/tabs", { table_id: "tb-1" })).body.id;
      await postAsPage(page, `/api/v1/store/tabs/${tab}/items`, { items: [{ variant_id: "v-non", qty: 1000, modifier_ids: [] }] });
      await postAsPage(page, `/api/v1/store/tabs/${tab}/send`, {});
      server.fault("GET", "/api/v1/store/pos/shifts/mine", 403, { error: { code: "forbidden", message: "Ruxsat yo'q" } });
      await page.goto(server.url + "/floor/" + tab);
      // The page left behind after signing in may have read the shifts on its way out.
      const reads = (() => {
        const before = server.requests("GET", "/api/v1/store/pos/shifts/mine").length;
        return () => server.requests("GET", "/api/v1/store/pos/shifts/mine").length - before;
      })();
      const payButton = page.getByRole("button", { name: /^To'lov · / });
      await payButton.click();
      const failed = page.getByRole("alertdialog").or(page.getByRole("dialog")).filter({ hasText: "Ruxsat yo'q" });
      await failed.waitFor();
      assert.equal(await page.getByText("Yuborilmoqda…").count(), 0, "not left sending");
      // Closing leaves the tab as it was.
      await page.keyboard.press("Escape");
      await failed.waitFor({ state: "detached" });
      assert.equal(reads(), 1, "one read for the first opening");
      await payButton.click();
      // Opened again, the dialog asks again, and fails again.
      await waitFor(() => reads() === 2, "the second read");
      await failed.getByRole("button", { name: "Qayta urinish", disabled: false }).waitFor();
      // The shifts can be read again: the retry reaches the payment.
      server.state.faults.clear();
      await failed.getByRole("button", { name: "Qayta urinish" }).click();
      const pay = page.getByRole("dialog", { name: "To'lov" });
      await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).waitFor();
      assert.equal(await pay.getByRole("button", { name: "To'lovni tasdiqlash" }).isDisabled(), false);
      assert.equal(server.requests("POST", `/api/v1/store/tabs/${tab}/pay`).length, 0);
    },
  },
  {
    name: "a tab is moved to a free table and cancelled; a second tab on one table is refused",
    async run({ page, server }) {
      await signIn(page, server, "ofitsiant2@nonvoy.uz", "ofitsiant2-parol-1");
      await page.getByRole("button", { name: /^Stol 1\b/ }).click();
      // Somebody else opens a tab on this table meanwhile.
      assert.equal((await postAsPage(page, "/api/v1/store/tabs", { table_id: "tb-1" })).status, 201);
      const dialog = page.getByRole("dialog", { name: "Stol 1" });
      await dialog.getByRole("button", { name: "Hisob ochish" }).click();
      await dialog.getByText("Bu stolda ochiq hisob bor").waitFor();
      await page.keyboard.press("Escape");
      await page.getByRole("link", { name: /^Stol 1\b/ }).waitFor();
      const tabs = server.requests("POST", "/api/v1/store/tabs");
      assert.equal(JSON.stringify(tabs.at(-1).body), '{"table_id":"tb-1"}');

      await page.getByRole("button", { name: /^Stol 2\b/ }).click();
      await page.getByRole("dialog", { name: "Stol 2" }).getByRole("button", { name: "Hisob ochish" }).click();
      await page.waitForURL(/\/floor\/tab-2$/);
      await page.getByText("To'lovni kassir qabul qiladi.").waitFor();
      await page.getByRole("button", { name: "Stolni almashtirish" }).click();
      const move = page.getByRole("dialog", { name: "Boshqa stolga ko'chirish" });
      await move.getByText("Hozir: Stol 2").waitFor();
      assert.equal(await move.getByRole("button", { name: "Stol 1" }).count(), 0, "a busy table is not offered");
      await move.getByRole("button", { name: "Stol 3" }).click();
      await page.getByRole("heading", { name: /^Stol 3/ }).waitFor();
      assert.equal(JSON.stringify(server.requests("POST", "/api/v1/store/tabs/tab-2/move")[0].body), '{"table_id":"tb-4"}');

      await page.getByRole("button", { name: "Hisobni bekor qilish" }).click();
      const cancel = page.getByRole("dialog", { name: "Hisobni bekor qilish" });
      await cancel.getByText("Band qilingan mahsulotlar omborga qaytariladi, oshxona ekranidan olib tashlanadi.").waitFor();
      assert.ok(await cancel.getByRole("button", { name: "Bekor qilish" }).isDisabled(), "no cancel without a reason");
      // Not the void dialog's example: cancelling a whole tab has none of its own.
      assert.equal(await cancel.getByLabel("Sabab").getAttribute("placeholder"), null);
      await cancel.getByLabel("Sabab").fill("  mehmon ketdi ");
      await cancel.getByRole("button", { name: "Bekor qilish" }).click();
      await page.waitForURL(/\/floor$/);
      assert.equal(JSON.stringify(server.requests("POST", "/api/v1/store/tabs/tab-2/cancel")[0].body), '{"reason":"mehmon ketdi"}');
      await page.getByText("1 ta band · 2 ta bo'sh").waitFor();
      await page.goto(server.url + "/floor/tab-2");
      await page.getByText("Hisob yopilgan (bekor qilingan).").waitFor();
      assert.equal(await page.getByRole("button", { name: "Stolni almashtirish" }).count(), 0);
    },
  },
  {
    name: "in the till the queue display opens the shop's address outside; a second cook's ready is refused",
    async run({ page, server }) {
      await signIn(page, server, "ofitsiant@nonvoy.uz", "ofitsiant-parol-1");
      const tab = (await postAsPage(page, "/api/v1/store/tabs", { table_id: "tb-3" })).body.id;
      await postAsPage(page, `/api/v1/store/tabs/${tab}/items`, { items: [{ variant_id: "v-non", qty: 2000, modifier_ids: [] }] });
      await postAsPage(page, `/api/v1/store/tabs/${tab}/send`, {});
      await page.addInitScript(fakeShell, { proxy: true, answers: { desktop_status: { ok: shellStatus } } });
      await page.goto(server.url + "/kitchen");
      const link = page.getByRole("link", { name: "Navbat ekrani" });
      assert.equal(await link.getAttribute("href"), "https://nonvoy.pelvarok.uz/display");
      assert.equal(await link.getAttribute("target"), "_blank");
      const ticket = page.getByTestId("ticket");
      await ticket.getByText("Stol 2").waitFor();
      await ticket.getByText("2× Non").waitFor();
      // Another cook is quicker; the refusal is said and the next poll shows the ticket as ready.
      await postAsPage(page, `/api/v1/store/orders/${tab}/kitchen`, { batch_no: 1, action: "ready" });
      await ticket.getByRole("button", { name: "Tayyor" }).click();
      await page.getByText("Bajariladigan ish yo'q").waitFor();
      await page.getByRole("region", { name: "Tayyor — berilishini kutmoqda" }).getByTestId("ticket").waitFor();
    },
  },
];
