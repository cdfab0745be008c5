// Browser cases of where the cashier's keys go at the till, online and offline:
// a scanner's burst while the payment dialog is open, after an unknown code and
// in a field that is not the scanner's; the payment methods by arrow key; and
// where the focus goes once what held it is gone (a typed quantity, a closed
// payment dialog, the sign-in forms, the Z report).
import assert from "node:assert/strict";
import { fakeShell, grantTillSidePaths, pairedStatus, scanBurst, waitUntil } from "./harness.mjs";
import { signIn } from "./sales.cases.mjs";
import { openOffline } from "./till.cases.mjs";

const NON = "4780000000011";
const PAYING = "To'lov ochiq: skanerlangan kod qo'shilmadi. Mahsulot qo'shish uchun avval Esc bosing.";

/** So'm as the till writes them: 10000 gives "10 000 so'm". */
const som = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, "\u00a0") + "\u00a0so'm";
const cartTotal = (page) => page.locator(".cart-total > :last-child").first().textContent();
const isFocused = (locator) => locator.evaluate((el) => el === document.activeElement);
const focusedText = (page) =>
  page.evaluate(() => (document.activeElement === document.body ? "(the page)" : document.activeElement?.textContent));

async function openOnline(page, server) {
  await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
  await page.getByRole("button", { name: /^Non\b/ }).waitFor();
}

// The two cashiers share the payment dialog; each has its own way of booking a sale.
const tills = [
  {
    name: "online",
    open: (page, server) => openOnline(page, server),
    booked: async (page, server) => server.requests("POST", "/api/v1/store/pos/sales").length,
    methods: ["Naqd", "Karta", "Aralash", "O'tkazma"],
    unknown: (code) => `"${code}" bo'yicha mahsulot topilmadi`,
    loafSom: 5000,
  },
  {
    name: "offline",
    open: (page, server) => openOffline(page, server),
    booked: async (page) => page.evaluate(() => window.__fakeShell.calls.filter((c) => c.cmd === "journal_record_sale").length),
    methods: ["Naqd", "Karta", "Aralash"],
    unknown: (code) => `Kod topilmadi: ${code}`,
    loafSom: 4000,
  },
];

/** The sale's payment dialog of a till, opened by F4 on a loaf in the cart. */
const saleDialog = (till) => ({
  name: `${till.name} till`,
  async open(page, server) {
    await till.open(page, server);
    await page.getByRole("button", { name: /^Non\b/ }).first().click();
    await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
    await page.keyboard.press("F4");
  },
  booked: till.booked,
  cart: som(till.loafSom),
});

// Also the payment of a pickup order handed over at the online till: the till's scanner listens there too.
const pickupDialog = {
  name: "pickup handover at the till",
  async open(page, server) {
    grantTillSidePaths(server);
    await openOnline(page, server);
    await page.getByRole("button", { name: /^Buyurtmalar/ }).click();
    const list = page.getByRole("dialog", { name: "Olib ketish buyurtmalari" });
    await list.getByLabel("№ 103").getByRole("button", { name: "Topshirish · 50 000 so'm" }).click();
  },
  booked: async (page, server) => server.requests("POST", "/api/v1/store/orders/o-103/handover").length,
  cart: som(0),
};

const burstWhilePaying = [...tills.map(saleDialog), pickupDialog].map((row) => ({
  name: `${row.name}: a burst at 5, 30 and 50 ms with the payment dialog open books nothing, leaves no digits and adds nothing`,
  async run({ page, server }) {
    await row.open(page, server);
    const dialog = page.getByRole("dialog", { name: "To'lov" });
    const tendered = dialog.getByLabel("Mijoz bergan summa");
    await tendered.waitFor();
    const total = await dialog.getByText(/^Jami:/).textContent();
    // Where the focus is when the scanner fires: each amount field, and a method that confirms on Enter by itself.
    const places = [
      ["the tendered field", "Naqd", tendered],
      ["the cash part field", "Aralash", dialog.getByLabel("Naqd qismi")],
      ["the card method", "Karta", null],
    ];
    for (const [where, method, field] of places) {
      for (const gap of [5, 30, 50]) {
        await dialog.getByRole("radio", { name: method }).click();
        if (field) await field.focus();
        await scanBurst(page, NON, gap);
        if (field) await waitUntil(async () => (await field.inputValue()) === "", `${where} emptied of the ${gap} ms burst`);
        await dialog.getByText(/^Jami:/).waitFor();
        assert.equal(await dialog.getByText(/^Jami:/).textContent(), total, `${where}, ${gap} ms: the total`);
        assert.equal(await row.booked(page, server), 0, `${where}, ${gap} ms: booked`);
      }
    }
    await page.getByText(PAYING).first().waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await cartTotal(page), row.cart, "nothing added behind the dialog");
    assert.equal(await row.booked(page, server), 0);
  },
}));

const unknownThenKnown = tills.map((till) => ({
  name: `${till.name} till: an unknown code stays in the search field and the next scan replaces it`,
  async run({ page, server }) {
    await till.open(page, server);
    const search = page.getByLabel("Mahsulot qidirish");
    // Typed into the search field, where the scanner types; and keys outside any field too slow for a
    // scan, which the till puts into the field as if typed there.
    const rows = [
      ["typed into the field", "4600000099999", () => search.focus(), 5],
      ["outside any field", "4600000088888", () => page.evaluate(() => document.activeElement?.blur()), 150],
    ];
    let loaves = 0;
    for (const [how, unknown, prepare, gap] of rows) {
      await prepare();
      await scanBurst(page, unknown, gap);
      await page.getByText(till.unknown(unknown)).first().waitFor();
      assert.equal(await search.inputValue(), unknown, `${how}: the unknown code stays to be seen`);
      await scanBurst(page, NON, 5);
      loaves += 1;
      const total = som(loaves * till.loafSom);
      await waitUntil(async () => (await cartTotal(page)) === total, `${how}: ${loaves} loaves, ${total}`);
      await waitUntil(async () => (await search.inputValue()) === "", `${how}: the found code leaves the field empty`);
      await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
    }
  },
}));

/** The fields of the online till that are not the scanner's: a scan there adds its item and leaves what was typed. */
const fieldsThatAreNotTheScanners = {
  name: "a scan in the table field or in a quantity being typed adds its item and leaves the field as typed",
  async run({ page, server }) {
    await openOnline(page, server);
    await page.getByRole("button", { name: /^Non\b/ }).click();
    await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
    const rows = [
      // The branch serves in its hall: the till starts with the table field.
      ["the table field", async () => {
        const table = page.getByLabel("Stol", { exact: true });
        await table.fill("7");
        return table;
      }, "4780000000042", "Savat · 2", "7"],
      ["a line's quantity", async () => {
        await page.locator(".pos-qty").first().click();
        const qty = page.locator(".pos-qty-input");
        await qty.fill("3");
        return qty;
      }, "2900000000001", "Savat · 3", "3"],
    ];
    for (const [where, focus, code, cart, typed] of rows) {
      const field = await focus();
      await scanBurst(page, code, 5);
      await page.getByRole("heading", { name: cart }).waitFor();
      assert.equal(await field.inputValue(), typed, `${where} keeps what was typed`);
    }
    assert.equal(server.requests("POST", "/api/v1/store/pos/sales").length, 0);
  },
};

const methodsByArrow = tills.map((till) => ({
  name: `${till.name} till: the arrow keys reach every payment method and stay among them, with no error until Enter`,
  async run({ page, server }) {
    await till.open(page, server);
    await page.getByRole("button", { name: /^Non\b/ }).first().click();
    await page.keyboard.press("F4");
    const dialog = page.getByRole("dialog", { name: "To'lov" });
    await waitUntil(() => isFocused(dialog.getByLabel("Mijoz bergan summa")), "the tendered field focused");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focusedText(page), "Naqd");
    const n = till.methods.length;
    // Right once round and back left once round: every method is chosen and focused in turn.
    const walk = [
      ...till.methods.map((_, i) => ["ArrowRight", till.methods[(i + 1) % n]]),
      ...till.methods.map((_, i) => ["ArrowLeft", till.methods[(2 * n - i - 1) % n]]),
    ];
    for (const [key, method] of walk) {
      await page.keyboard.press(key);
      await waitUntil(
        async () => (await dialog.getByRole("radio", { name: method }).getAttribute("aria-checked")) === "true",
        `${method} chosen by ${key}`,
      );
      assert.equal(await focusedText(page), method, `${key} onto ${method} keeps the focus on it`);
      assert.equal(await dialog.locator(".field-error").count(), 0, `${method}: an error before anything was typed`);
    }
    // On the mixed payment with no cash part, Enter confirms nothing and says why.
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    assert.equal(await focusedText(page), "Aralash");
    await page.keyboard.press("Enter");
    await dialog.getByText("Naqd qismi 0 dan katta va jamidan kichik bo'lsin").waitFor();
    assert.equal(await till.booked(page, server), 0);
  },
}));

const focusAfterQuantityAndPayment = tills.map((till) => ({
  name: `${till.name} till: after a typed quantity and after the payment dialog closes the next keys go to the search field`,
  async run({ page, server }) {
    await till.open(page, server);
    const search = page.getByLabel("Mahsulot qidirish");
    await page.getByRole("button", { name: /^Non\b/ }).first().click();
    await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
    if (till.name === "online") {
      // The quantity field goes away on Enter and on Escape.
      for (const [key, typed, shown] of [["Enter", "2", "2"], ["Escape", "5", "2"]]) {
        await page.locator(".pos-qty").first().click();
        await page.locator(".pos-qty-input").fill(typed);
        await page.keyboard.press(key);
        await waitUntil(async () => (await page.locator(".pos-qty").first().textContent()) === shown, `the quantity after ${key}`);
        await waitUntil(() => isFocused(search), `the search field focused after ${key} in the quantity`);
      }
    }
    // The dialog opened by F4 with the focus nowhere, and by the pay button: Escape gives the search field the keys.
    const opens = [
      ["F4 with the focus on the page", async () => {
        await page.evaluate(() => document.activeElement?.blur());
        await page.keyboard.press("F4");
      }],
      ["the pay button", () => page.getByRole("button", { name: "To'lov (F4)" }).click()],
    ];
    for (const [how, open] of opens) {
      await open();
      const dialog = page.getByRole("dialog", { name: "To'lov" });
      await dialog.waitFor();
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await waitUntil(() => isFocused(search), `the search field focused after Escape (${how})`);
      await page.keyboard.type("sut");
      assert.equal(await search.inputValue(), "sut", how);
      await search.fill("");
    }
  },
}));

const tenantReply = { status: 200, content_type: "application/json", body: JSON.stringify({ name: "Nonvoy do'koni", business_type: "retail" }), total_count: null };

// A form opened from the desktop sign-in screen: the button that opens it had the focus and is gone.
const formsFromTheSignInScreen = [
  {
    form: "the pairing form",
    status: { ...pairedStatus(), paired: false, device: null, signed_in: false },
    button: "Kod bilan ulash",
    field: "Do'kon manzili",
    typed: ["End", "dokon.pelvarok.uz"],
    value: "https://dokon.pelvarok.uz",
  },
  {
    form: "the e-mail sign-in form",
    status: { ...pairedStatus(), signed_in: false },
    button: "Email va parol bilan kirish",
    field: "Email",
    typed: ["Home", "kassir@nonvoy.uz"],
    value: "kassir@nonvoy.uz",
  },
];

const focusOnForms = [
  ...formsFromTheSignInScreen.map((row) => ({
    name: `${row.form} opens with the focus in its first field`,
    async run({ page, server }) {
      await page.addInitScript(fakeShell, { answers: { desktop_status: { ok: row.status }, api_fetch: { ok: tenantReply } } });
      await page.goto(server.url + "/login");
      await page.getByText("Boshqa usullar").click();
      await page.getByRole("button", { name: row.button }).click();
      const field = page.getByLabel(row.field, { exact: true });
      await waitUntil(() => isFocused(field), `${row.field} focused`);
      await page.keyboard.press(row.typed[0]);
      await page.keyboard.type(row.typed[1]);
      assert.equal(await field.inputValue(), row.value);
    },
  })),
  {
    name: "the Z report takes the focus on its button: Enter ends it and the till asks for a new shift",
    async run({ page, server }) {
      await openOnline(page, server);
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Smenani yopish" }).click();
      const dialog = page.getByRole("dialog", { name: "Smenani yopish" });
      await dialog.getByText("Kassada bo'lishi kerak: 10\u00a0000\u00a0so'm").waitFor();
      await waitUntil(() => isFocused(dialog.getByLabel("Sanalgan naqd")), "the counted field focused");
      // Typed as a person types: keys this far apart are never taken for a scan, however fast the machine.
      await page.keyboard.type("10000", { delay: 120 });
      await dialog.getByText("Farq yo'q").waitFor();
      // The report is read afresh when the dialog opens: closing waits for it.
      await waitUntil(() => dialog.getByRole("button", { name: "Smenani yopish" }).isEnabled(), "closing allowed");
      await waitUntil(() => isFocused(dialog.getByLabel("Sanalgan naqd")), "the counted field still focused");
      await page.keyboard.press("Enter");
      const report = page.getByRole("dialog", { name: "Smena yopildi" });
      await report.getByText("№ 12 · Z-hisobot (yopilgan)").waitFor();
      await waitUntil(() => isFocused(report.getByRole("button", { name: "Tayyor" })), "the report's button focused");
      await page.keyboard.press("Enter");
      await report.waitFor({ state: "detached" });
      await page.getByRole("heading", { name: "Smenani ochish" }).waitFor();
    },
  },
];

export default [
  ...burstWhilePaying,
  ...unknownThenKnown,
  fieldsThatAreNotTheScanners,
  ...methodsByArrow,
  ...focusAfterQuantityAndPayment,
  ...focusOnForms,
];
