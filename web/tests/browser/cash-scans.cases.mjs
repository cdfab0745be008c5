// Browser cases of a scanner typing into the fields where a person types an amount or a quantity,
// with the keys typed at real pauses, as a USB scanner types them: a burst into each cash field at
// 45 to 100 ms a key (around and past the scan detector's 50 ms) never pays and never stays in the
// field; in every field that takes money a code with its check digit scanned at 50 to 150 ms a key
// pays, books or moves nothing, while a cashier's 10 000 000 typed at 100 ms a key is kept and used
// where the field's bound allows it; the cash movement and the courier's cash say their bound; a
// scan into a product dialog's quantity goes to the cart (or, on a tab, is refused) and
// leaves what was typed; back-to-back scans into the search field stay two; and where the focus is
// when the pickup's payment and the waiter's tab open.
import assert from "node:assert/strict";
import { grantTillSidePaths, postAsSession, scanBurst, signInThroughApi, typeBurst, waitUntil } from "./harness.mjs";
import { signIn } from "./sales.cases.mjs";
import { openOffline } from "./till.cases.mjs";
import { cashDialogOf201 } from "./orders.cases.mjs";

// The loaf's code, without a check digit: in a money field its slow burst is a scan because the screen's catalog holds it.
const NON = "4780000000011";
const PAYING = "To'lov ochiq: skanerlangan kod qo'shilmadi. Mahsulot qo'shish uchun avval Esc bosing.";
const TAB_REFUSED = "Kod hisobga qo'shilmadi: taomni menyudan tanlang.";

const cartTotal = (page) => page.locator(".cart-total > :last-child").first().textContent();
const isFocused = (locator) => locator.evaluate((el) => el === document.activeElement);
const shellCalls = (page, cmd) => page.evaluate((cmd) => window.__fakeShell.calls.filter((c) => c.cmd === cmd).length, cmd);

async function openOnline(page, server) {
  await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
  await page.getByRole("button", { name: /^Non\b/ }).waitFor();
}

/** The waiter on a tab of table 1 holding one loaf sent to the kitchen, so that it can be paid. */
async function openTab(page, server) {
  const context = page.context();
  await signInThroughApi(context, server, "ofitsiant@nonvoy.uz", "ofitsiant-parol-1");
  const tab = (await postAsSession(context, server, "/api/v1/store/tabs", { table_id: "tb-1" })).body.id;
  await postAsSession(context, server, `/api/v1/store/tabs/${tab}/items`, { items: [{ variant_id: "v-non", qty: 1000, modifier_ids: [] }] });
  await postAsSession(context, server, `/api/v1/store/tabs/${tab}/send`, {});
  await page.goto(`${server.url}/floor/${tab}`);
  await page.getByRole("button", { name: /^Osh\b/ }).waitFor();
  return tab;
}

// Each cash field with what would show that a payment was made from it.
const cashFields = [
  {
    name: "the online sale's cash tendered",
    async open(page, server) {
      await openOnline(page, server);
      await page.getByRole("button", { name: /^Non\b/ }).first().click();
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await page.keyboard.press("F4");
      return { booked: () => server.requests("POST", "/api/v1/store/pos/sales").length, notice: PAYING, cart: "5\u00a0000\u00a0so'm" };
    },
  },
  {
    name: "the offline sale's cash tendered",
    async open(page, server) {
      await openOffline(page, server);
      await page.getByRole("button", { name: /^Non/ }).first().click();
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await page.keyboard.press("F4");
      return { booked: () => shellCalls(page, "journal_record_sale"), notice: PAYING, cart: "4\u00a0000\u00a0so'm" };
    },
  },
  {
    name: "the pickup handover's cash tendered",
    async open(page, server) {
      grantTillSidePaths(server);
      await openOnline(page, server);
      await page.getByRole("button", { name: /^Buyurtmalar/ }).click();
      const list = page.getByRole("dialog", { name: "Olib ketish buyurtmalari" });
      await list.getByLabel("№ 103").getByRole("button", { name: "Topshirish · 50 000 so'm" }).click();
      return { booked: () => server.requests("POST", "/api/v1/store/orders/o-103/handover").length, notice: PAYING, cart: "0\u00a0so'm" };
    },
  },
  {
    name: "the tab payment's cash tendered",
    async open(page, server) {
      const tab = await openTab(page, server);
      await page.getByRole("button", { name: /^To'lov · / }).click();
      return { booked: () => server.requests("POST", `/api/v1/store/tabs/${tab}/pay`).length, notice: TAB_REFUSED, cart: null };
    },
  },
];

const burstIntoCash = cashFields.flatMap((field) =>
  [45, 50, 55, 70, 100].map((gap) => ({
    name: `a scanner at ${gap} ms a key into ${field.name} pays nothing and leaves nothing in the field`,
    async run({ page, server }) {
      const row = await field.open(page, server);
      const dialog = page.getByRole("dialog", { name: "To'lov" });
      const tendered = dialog.getByLabel("Mijoz bergan summa");
      await tendered.waitFor();
      const total = await dialog.getByText(/^Jami:/).textContent();
      await tendered.focus();
      await typeBurst(page, NON, gap);
      const notice = page.getByText(row.notice).first();
      // Whichever comes first: the notice, or the signs of a payment made.
      await waitUntil(
        async () => (await notice.isVisible()) || (await row.booked()) > 0 || !(await dialog.isVisible()),
        "the scan noticed, or a payment",
      );
      assert.equal(await row.booked(), 0, "booked");
      assert.ok(await dialog.isVisible(), "the dialog stays open");
      assert.equal(await tendered.inputValue(), "", "the code left in the field");
      assert.equal(await dialog.getByText(/^Jami:/).textContent(), total, "the total");
      // Confirming now pays the total as it is, with the cash tendered left blank.
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      if (row.cart) assert.equal(await cartTotal(page), row.cart, "nothing added behind the dialog");
      assert.equal(await row.booked(), 0, "booked after closing");
    },
  })),
);

// Every field that takes money, each opened with what the scan or the person's amount could have
// done: a payment, a handover, a cash movement or a courier's cash taken. A scanned retail code has
// its check digit (this one is not in the shop's catalog); a cashier's 10 000 000 so'm has none.
const CODE = "4601234567893";
const PERSON = "10000000";
// What a dialog over the till that sells nothing says of a scan, which goes nowhere else.
const NOT_TAKEN = "Kod o'qildi, lekin olinmadi: bu yerda mahsulot qo'shilmaydi.";
const paymentField = (label) => async (page, server, open) => {
  const row = await open(page, server);
  const dialog = page.getByRole("dialog", { name: "To'lov" });
  return { ...row, dialog, field: dialog.getByLabel(label), confirm: dialog.getByRole("button", { name: "To'lovni tasdiqlash" }) };
};
/** The online till's dialog opened from the shift's menu. */
async function fromShiftMenu(page, server, item, title) {
  grantTillSidePaths(server);
  await openOnline(page, server);
  await page.getByRole("button", { name: "Smena № 12" }).click();
  await page.getByRole("menuitem", { name: item }).click();
  return page.getByRole("dialog", { name: title });
}
/** The cash tendered of the first payment the server was asked to book at paths like the given one. */
const firstTendered = (server, path) =>
  server.state.log.find((r) => r.method === "POST" && path.test(r.path.split("?")[0])).body.payments[0].tendered_amount;
const byName = (name) => cashFields.find((f) => f.name === name).open;
const moneyFields = [
  {
    name: "the online sale's cash tendered",
    open: (page, server) => paymentField("Mijoz bergan summa")(page, server, byName("the online sale's cash tendered")),
    used: (server) => assert.equal(firstTendered(server, /^\/api\/v1\/store\/pos\/sales$/), 1_000_000_000),
  },
  {
    name: "the offline sale's cash tendered",
    // The core is asked to record the sale; whether it can is not this case's.
    open: (page, server) => paymentField("Mijoz bergan summa")(page, server, async () => {
      await openOffline(page, server, { journal_record_sale: { err: { code: "storage_error", message: "Ma'lumotlarni saqlab bo'lmadi" } } });
      await page.getByRole("button", { name: /^Non/ }).first().click();
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
      await page.keyboard.press("F4");
      return { booked: () => shellCalls(page, "journal_record_sale"), notice: PAYING };
    }),
    used: async (_server, page) => {
      const [call] = await page.evaluate(() => window.__fakeShell.calls.filter((c) => c.cmd === "journal_record_sale"));
      assert.equal(call.args.input.payments[0].tendered_amount, 1_000_000_000);
    },
  },
  {
    name: "the sale's mixed cash part",
    async open(page, server) {
      const row = await paymentField("Naqd qismi")(page, server, byName("the online sale's cash tendered"));
      await row.dialog.getByRole("radio", { name: "Aralash" }).click();
      return row;
    },
    // The cash part of a mixed payment is below the total: 10 000 000 so'm is kept, said and not paid.
    refused: "Naqd qismi 0 dan katta va jamidan kichik bo'lsin",
  },
  {
    name: "the pickup handover's cash tendered",
    open: (page, server) => paymentField("Mijoz bergan summa")(page, server, byName("the pickup handover's cash tendered")),
    used: (server) => assert.equal(firstTendered(server, /\/orders\/o-103\/handover$/), 1_000_000_000),
  },
  {
    name: "the tab payment's cash tendered",
    open: (page, server) => paymentField("Mijoz bergan summa")(page, server, byName("the tab payment's cash tendered")),
    used: (server) => assert.equal(firstTendered(server, /\/tabs\/[^/]+\/pay$/), 1_000_000_000),
  },
  {
    name: "the cash movement's amount",
    async open(page, server) {
      const dialog = await fromShiftMenu(page, server, "Kassaga pul kiritish / chiqarish", "Zaviv harakati");
      // With a reason given, Enter in the amount books the movement.
      await dialog.getByLabel("Sabab").fill("inkassatsiya");
      const path = "/api/v1/store/pos/shifts/s-1/cash-movements";
      return { dialog, field: dialog.getByLabel("Summa"), confirm: dialog.getByRole("button", { name: "Saqlash" }), booked: () => server.requests("POST", path).length, notice: NOT_TAKEN };
    },
    used: (server) => assert.deepEqual(server.requests("POST", "/api/v1/store/pos/shifts/s-1/cash-movements")[0].body, { type: "cash_out", amount: 1_000_000_000, reason: "inkassatsiya" }),
  },
  {
    name: "the courier's cash settlement",
    async open(page, server) {
      const dialog = await fromShiftMenu(page, server, "Kuryerdan naqd qabul qilish", "Kuryerdan naqd qabul qilish");
      await dialog.getByRole("button", { name: /Jasur/ }).click();
      const field = dialog.getByLabel("Qabul qilinayotgan summa");
      // The courier's balance fills the field: the keys replace it.
      await field.fill("");
      const path = "/api/v1/store/pos/courier-settlements";
      return { dialog, field, confirm: dialog.getByRole("button", { name: "Qabul qilish" }), booked: () => server.requests("POST", path).length, notice: NOT_TAKEN };
    },
    // Jasur holds 15 000,50 so'm.
    refused: "Kuryer qo'lidagidan ko'p",
  },
];

const scanIntoMoney = moneyFields.flatMap((field) =>
  [50, 100, 150].map((gap) => ({
    name: `a code with its check digit scanned at ${gap} ms a key into ${field.name} pays, books or moves nothing`,
    async run({ page, server }) {
      const row = await field.open(page, server);
      await row.field.focus();
      await typeBurst(page, CODE, gap);
      const notice = page.getByText(row.notice).first();
      await waitUntil(
        async () => (await notice.isVisible()) || (await row.booked()) > 0 || !(await row.dialog.isVisible()),
        "the scan noticed, or the amount used",
      );
      assert.equal(await row.booked(), 0, "booked");
      assert.ok(await row.dialog.isVisible(), "the dialog stays open");
      assert.equal(await row.field.inputValue(), "", "the code left in the field");
    },
  })),
);

const personIntoMoney = moneyFields.map((field) => ({
  name: `a cashier's ${PERSON} typed at 100 ms a key into ${field.name} is kept, and ${field.refused ? "refused with its reason" : "used"}`,
  async run({ page, server }) {
    const row = await field.open(page, server);
    await row.field.focus();
    await typeBurst(page, PERSON, 100);
    const refusal = field.refused ? page.getByText(field.refused) : null;
    await waitUntil(
      async () => (await row.booked()) > 0 || (await page.getByText(row.notice).count()) > 0 || (refusal !== null && (await refusal.isVisible())),
      "the amount used or refused, or taken for a scan",
    );
    assert.equal(await page.getByText(row.notice).count(), 0, "taken for a scan");
    if (refusal) {
      assert.equal(await row.field.inputValue(), PERSON, "the amount kept");
      assert.ok(await row.confirm.isDisabled(), "the button off");
      assert.equal(await row.booked(), 0, "booked");
    } else {
      assert.equal(await row.booked(), 1, "booked");
      await field.used(server, page);
    }
  },
}));

/** The bound of an amount nobody means, said and kept from being sent, on the fields that lacked one. */
const bounds = [
  {
    name: "the cash movement takes at most 10 000 000 so'm at once, and says so",
    field: moneyFields.find((f) => f.name === "the cash movement's amount"),
    cases: [["10000000,01", "Ko'pi bilan 10 000 000 so'm", true], ["10000000", null, false]],
  },
  {
    name: "the courier's cash above what the courier holds is refused, and says so",
    field: moneyFields.find((f) => f.name === "the courier's cash settlement"),
    cases: [["15000,51", "Kuryer qo'lidagidan ko'p", true], ["15000,50", null, false]],
  },
].map(({ name, field, cases }) => ({
  name,
  async run({ page, server }) {
    const row = await field.open(page, server);
    for (const [amount, said, off] of cases) {
      await row.field.fill(amount);
      const text = page.getByText(said ?? /^(Ko'pi bilan 10 000 000 so'm|Kuryer qo'lidagidan ko'p)$/);
      if (said) await text.waitFor();
      else await waitUntil(async () => (await text.count()) === 0, `${amount}: no refusal`);
      assert.equal(await row.confirm.isDisabled(), off, `${amount}: the button off`);
    }
    assert.equal(await row.booked(), 0, "booked");
  },
}));

// The courier's screen takes no code: a scan while the cash question's "yes" holds the focus must
// not press it. What the courier does next (telling why the order could not be delivered) is the
// only action the server hears of.
const scanOnCourierScreen = [50, 100].map((gap) => ({
  name: `courier: a code scanned at ${gap} ms a key while "Ha, naqd oldim" has the focus confirms no cash`,
  async run({ page, server }) {
    const dialog = await cashDialogOf201(page, server);
    await dialog.getByRole("button", { name: "Ha, naqd oldim" }).focus();
    await typeBurst(page, CODE, gap);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.getByLabel("№ 201").getByRole("button", { name: "Yetkazib bo'lmadi" }).click();
    const why = page.getByRole("dialog", { name: "Nima bo'ldi?" });
    await why.getByLabel("Nima bo'ldi?").fill("mijoz javob bermadi");
    await why.getByRole("button", { name: "Tasdiqlash" }).click();
    const actions = () => server.requests("POST", "/api/v1/store/delivery/jobs/j-201/actions").map((r) => r.body);
    await waitUntil(() => actions().some((a) => a.action === "failed"), "the failure told");
    assert.deepEqual(actions(), [{ action: "failed", reason: "mijoz javob bermadi" }]);
  },
}));

// A scan while a product's quantity is being typed, the caret put before the "1" by a click: at the
// till the scanned item goes to the cart; on a tab, where codes mean nothing, the scan is refused.
// Either way the quantity (and the kitchen note) keep what was typed.
const scanIntoProductDialog = [
  ...[
    ["a fast scanner", (page) => scanBurst(page, NON, 5)],
    ["a scanner at 70 ms a key", (page) => typeBurst(page, NON, 70)],
  ].map(([how, scan]) => ({
    name: `till: ${how} into the product dialog's quantity adds the scanned item and the quantity keeps what was typed`,
    async run({ page, server }) {
      await openOnline(page, server);
      await page.getByRole("button", { name: /^Osh\b/ }).click();
      const dialog = page.getByRole("dialog", { name: "Osh" });
      const qty = dialog.getByLabel(/^Miqdor/);
      await qty.click();
      await page.keyboard.press("Home");
      await scan(page);
      // The cart behind the dialog is hidden from the accessibility tree, not from the eye.
      await waitUntil(async () => (await cartTotal(page)) === "5\u00a0000\u00a0so'm" || !(await dialog.isVisible()), "the loaf in the cart");
      assert.ok(await dialog.isVisible(), "the dialog stays open");
      assert.equal(await cartTotal(page), "5\u00a0000\u00a0so'm", "one loaf, scanned");
      await waitUntil(async () => (await qty.inputValue()) === "1", "the quantity back at 1");
    },
  })),
  // A burst slower than the detector's is a scan by its shape only in the quantity: a note is text.
  ...[
    ["a fast scanner", (page) => scanBurst(page, NON, 5), ["quantity", "note"]],
    ["a scanner at 70 ms a key", (page) => typeBurst(page, NON, 70), ["quantity"]],
  ].map(([how, scan, into]) => ({
    name: `tab: ${how} into the product dialog's ${into.join(" or ")} is refused with the notice and typed nowhere`,
    async run({ page, server }) {
      await openTab(page, server);
      await page.getByRole("button", { name: /^Osh\b/ }).click();
      const dialog = page.getByRole("dialog", { name: "Osh" });
      const qty = dialog.getByLabel(/^Miqdor/);
      const note = dialog.getByLabel("Oshxona uchun izoh");
      await note.fill("achchiq");
      const places = [
        ["quantity", qty, "1", async () => {
          await qty.click();
          await page.keyboard.press("Home");
        }],
        ["note", note, "achchiq", () => note.focus()],
      ];
      const notices = page.locator("[data-sonner-toast]").filter({ hasText: TAB_REFUSED });
      for (const [where, field, typed, focus] of places.filter(([where]) => into.includes(where))) {
        const before = await notices.count();
        await focus();
        await scan(page);
        await waitUntil(
          async () => (await notices.count()) > before || !(await dialog.isVisible()),
          `${where}: the scan refused`,
        );
        assert.ok(await dialog.isVisible(), `${where}: the dialog stays open`);
        assert.equal(await field.inputValue(), typed, `${where} keeps what was typed`);
      }
      assert.equal(await page.getByText("Yangi qatorlar").count(), 0, "nothing added to the tab");
    },
  })),
];

/** Two scans into the search field, the second starting 40 ms after the first one's Enter, while the first is asked of the server. */
const backToBack = {
  name: "till: a scan starting 40 ms after an unknown code's Enter is a scan of its own, not joined to the code",
  async run({ page, server }) {
    await openOnline(page, server);
    const search = page.getByLabel("Mahsulot qidirish");
    assert.ok(await isFocused(search), "the search field has the focus");
    const unknown = "4799999999990";
    // The server is asked for the unknown code and answers only once the second scan is in.
    server.fault("GET", "/api/v1/store/pos/lookup", "held");
    await typeBurst(page, unknown, 20);
    await new Promise((r) => setTimeout(r, 40));
    await typeBurst(page, NON, 20);
    const lookups = () => server.requests("GET", "/api/v1/store/pos/lookup").map((r) => new URL(r.path, server.url).searchParams.get("code"));
    await waitUntil(
      async () => (await page.getByRole("heading", { name: "Savat · 1" }).count()) > 0 || lookups().length > 1,
      "the second scan's loaf, or a second code asked",
    );
    assert.deepEqual(lookups(), [unknown], "only the unknown code asked of the server");
    server.state.faults.clear();
    server.release();
    await page.getByText(`"${unknown}" bo'yicha mahsulot topilmadi`).first().waitFor();
    assert.equal(await cartTotal(page), "5\u00a0000\u00a0so'm");
    assert.equal(await search.inputValue(), "", "the found code's field is empty; the unknown one does not come back");
  },
};

const firstFocus = [
  {
    name: "the pickup's payment opens on the cash tendered, as the sale's does",
    async run({ page, server }) {
      grantTillSidePaths(server);
      await openOnline(page, server);
      await page.getByRole("button", { name: /^Buyurtmalar/ }).click();
      const list = page.getByRole("dialog", { name: "Olib ketish buyurtmalari" });
      await list.getByLabel("№ 103").getByRole("button", { name: "Topshirish · 50 000 so'm" }).click();
      const tendered = page.getByRole("dialog", { name: "To'lov" }).getByLabel("Mijoz bergan summa");
      await tendered.waitFor();
      await waitUntil(() => isFocused(tendered), "the cash tendered focused");
      // Keys typed at once go there.
      await page.keyboard.type("60000");
      assert.equal(await tendered.inputValue(), "60000");
    },
  },
  {
    name: "the waiter's tab opens with the focus on the menu's search",
    async run({ page, server }) {
      await openTab(page, server);
      const search = page.getByLabel("Taom yoki ichimlik qidirish");
      await waitUntil(() => isFocused(search), "the menu's search focused");
    },
  },
];

export default [...burstIntoCash, ...scanIntoMoney, ...personIntoMoney, ...bounds, ...scanOnCourierScreen, ...scanIntoProductDialog, backToBack, ...firstFocus];
