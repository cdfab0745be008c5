// Browser cases of a scanner at the shift's money fields and behind the dialogs over the till, the
// keys typed at real pauses as a USB scanner types them. Into the opening float and the closing count,
// retail codes (EAN-13, EAN-8, UPC-A) and a code with a bad check digit at 30 to 200 ms a key: a scan
// (the detector's pace whatever the code, or up to 150 ms a key a code with its check digit) is taken
// back out of the field and said, anything slower stays typed and is refused by the field's bound;
// nothing is sent, and a scan's Enter never opens or closes a shift. A cashier's amount typed at 80 to
// 150 ms a key is kept and sent. While a dialog that sells nothing is open over the till, a scan adds
// nothing to the cart behind it and finds nothing there: the dialog says a code was read and not taken.
import assert from "node:assert/strict";
import { closeShiftsOf } from "../fake-server/routes/shifts.mjs";
import { grantTillSidePaths, typeBurst, waitUntil } from "./harness.mjs";
import { signIn } from "./sales.cases.mjs";

const NOT_TAKEN = { uz: "Kod o'qildi, lekin olinmadi: bu yerda mahsulot qo'shilmaydi.", ru: "Код считан, но не принят: здесь товары не добавляются." };
// The loaf's code, without a check digit: a code of the till's catalog.
const NON = "4780000000011";
const CODES = [
  ["an EAN-13", "4601234567893", true],
  ["an EAN-8", "96385074", true],
  ["a UPC-A", "036000291452", true],
  ["a code with a bad check digit", "4601234567890", false],
];
// How the page takes a burst in a money field: a scan at the detector's pace whatever the code, and up
// to 150 ms a key when the code has its check digit; anything else is typed.
const isScan = (gap, valid) => gap <= 50 || (gap <= 150 && valid);
const notFound = (page) => page.getByText(/bo'yicha mahsulot topilmadi|Товар по коду/);
const cartTotal = (page) => page.locator(".cart-total > :last-child").first().textContent();

async function openOnline(page, server, lang = "uz") {
  await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
  if (lang === "ru") {
    await page.evaluate(() => localStorage.setItem("pelvarok.lang", "ru"));
    await page.reload();
  }
}

const CLOSE = "/api/v1/store/pos/shifts/s-1/close";
// Each field with what shows its amount sent: the shift opened with it as its float, or closed with it as its count.
const fields = [
  {
    name: "the opening float",
    async open(page, server) {
      closeShiftsOf(server.state, "u-2");
      await openOnline(page, server);
      await page.getByRole("heading", { name: "Smenani ochish" }).waitFor();
      await page.getByRole("combobox", { name: "Zaviv" }).getByText("Kassa 1").waitFor();
      return {
        field: page.getByLabel("Kassadagi boshlang'ich naqd"),
        button: page.getByRole("button", { name: "Smenani ochish" }),
        bound: "Ko'pi bilan 10 000 000 so'm",
        sent: () => server.requests("POST", "/api/v1/store/pos/shifts").map((r) => r.body.opening_float_amount),
      };
    },
    // The shift opens with a cashier's float as typed.
    persons: [["150000", 80, 15_000_000], ["10000000", 100, 1_000_000_000], ["2500000", 150, 250_000_000]],
  },
  {
    name: "the closing count",
    async open(page, server) {
      await openOnline(page, server);
      await page.getByRole("button", { name: /^Non\b/ }).waitFor();
      await page.getByRole("button", { name: "Smena № 12" }).click();
      await page.getByRole("menuitem", { name: "Smenani yopish" }).click();
      const dialog = page.getByRole("dialog", { name: "Smenani yopish" });
      await dialog.getByText("Kassada bo'lishi kerak:").waitFor();
      return {
        field: dialog.getByLabel("Sanalgan naqd"),
        button: dialog.getByRole("button", { name: "Smenani yopish" }),
        bound: "Kutilgandan ko'pi bilan 10 000 000 so'm ortiq",
        sent: () => server.requests("POST", CLOSE).map((r) => r.body.counted_cash_amount),
        note: dialog.getByLabel(/^Izoh/),
      };
    },
    // The expected cash closes at the cashier's Enter; a count that differs waits for its note.
    persons: [["10000", 80, 1_000_000], ["10000", 150, 1_000_000], ["10000000", 100, 1_000_000_000]],
  },
];

const scans = fields.flatMap((f) =>
  [30, 50, 100, 150, 200].map((gap) => ({
    name: `${f.name}: retail codes and a bad check digit at ${gap} ms a key are taken back or refused by the bound, nothing sent, and the cashier's amount then goes`,
    async run({ page, server }) {
      const row = await f.open(page, server);
      for (const [kind, code, valid] of CODES) {
        await row.field.fill("");
        await row.field.focus();
        await typeBurst(page, code, gap);
        if (isScan(gap, valid)) {
          await waitUntil(async () => (await page.getByText(NOT_TAKEN.uz).isVisible()) || row.sent().length > 0, `${kind}: the scan said`);
          assert.equal(await row.field.inputValue(), "", `${kind}: the code left in the field`);
        } else {
          await waitUntil(async () => (await page.getByText(row.bound).isVisible()) || row.sent().length > 0, `${kind}: the bound said`);
          assert.equal(await row.field.inputValue(), code, `${kind}: typed, so kept`);
        }
        assert.ok(await row.button.isDisabled(), `${kind}: the button off`);
        assert.deepEqual(row.sent(), [], `${kind}: sent`);
      }
      assert.equal(await notFound(page).count(), 0, "a code looked for behind the dialog");
      // The cashier's amount is then the one sent, and the only one.
      await row.field.fill("");
      await row.field.focus();
      await typeBurst(page, f.persons[0][0], 100);
      await waitUntil(() => row.sent().length > 0, "the cashier's amount sent");
      assert.deepEqual(row.sent(), [f.persons[0][2]]);
    },
  })),
);

const persons = fields.flatMap((f) =>
  f.persons.map(([typed, gap, amount]) => ({
    name: `${f.name}: a cashier's ${typed} typed at ${gap} ms a key is kept and sent`,
    async run({ page, server }) {
      const row = await f.open(page, server);
      await row.field.fill("");
      await row.field.focus();
      await typeBurst(page, typed, gap);
      if (row.note && amount !== 1_000_000) {
        // A count that differs: Enter leads to the note, and the note's Enter closes.
        await waitUntil(() => row.note.evaluate((el) => el === document.activeElement), "the note asked for");
        // Grouped when the field lost the focus.
        assert.equal((await row.field.inputValue()).replace(/\s/g, ""), typed, "the count kept");
        await row.note.fill("farq");
        await row.note.press("Enter");
      }
      await waitUntil(() => row.sent().length > 0, "the amount sent");
      assert.deepEqual(row.sent(), [amount]);
      assert.equal(await page.getByText(NOT_TAKEN.uz).count(), 0, "taken for a scan");
    },
  })),
);

// The closing count where a catalog code's digits are the expected cash: its Enter would close the
// shift with no difference if the code were taken as the count.
const catalogCodeAsCount = [50, 100].map((gap) => ({
  name: `the closing count: the catalog's code scanned at ${gap} ms a key, its digits the expected cash, closes nothing and adds nothing`,
  async run({ page, server }) {
    const shift = server.state.pos.shifts.find((s) => s.id === "s-1");
    shift.cash.opening_float_amount = Number(NON) * 100 - shift.cash.cash_sales_amount;
    const row = await fields[1].open(page, server);
    await typeBurst(page, NON, gap);
    await page.getByText(NOT_TAKEN.uz).waitFor();
    assert.equal(await row.field.inputValue(), "", "the code left in the field");
    assert.deepEqual(row.sent(), [], "closed");
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Smenani yopish" }).waitFor({ state: "detached" });
    assert.equal(await cartTotal(page), "0\u00a0so'm", "the loaf added behind the dialog");
  },
}));

// The dialogs over the till that sell nothing, in both languages: with a loaf in the cart, a scan of
// the catalog's code and one of an unknown code while the dialog is open.
const TEXTS = {
  uz: { shift: "Smena № 12", som: "so'm", movement: ["Kassaga pul kiritish / chiqarish", "Zaviv harakati"], courier: ["Kuryerdan naqd qabul qilish", "Kuryerdan naqd qabul qilish"], close: ["Smenani yopish", "Smenani yopish"] },
  ru: { shift: "Смена № 12", som: "сум", movement: ["Внесение / изъятие наличных", "Движение наличных"], courier: ["Принять наличные у курьера", "Принять наличные от курьера"], close: ["Закрыть смену", "Закрыть смену"] },
};
const behindDialogs = ["movement", "courier", "close"].flatMap((which) =>
  ["uz", "ru"].flatMap((lang) =>
    [20, 100].map((gap) => ({
      name: `${lang}: codes scanned at ${gap} ms a key while the ${which} dialog is open add nothing to the cart behind it, and the dialog says so`,
      async run({ page, server }) {
        const t = TEXTS[lang];
        grantTillSidePaths(server);
        await openOnline(page, server, lang);
        await page.getByRole("button", { name: /^Non\b/ }).first().click();
        const loaf = `5\u00a0000\u00a0${t.som}`;
        await waitUntil(async () => (await cartTotal(page)) === loaf, "the loaf in the cart");
        await page.getByRole("button", { name: t.shift }).click();
        await page.getByRole("menuitem", { name: t[which][0] }).click();
        const dialog = page.getByRole("dialog", { name: t[which][1] });
        await dialog.waitFor();
        // Where the dialog puts the focus, or nowhere in it: a scanner types wherever that is.
        // Each said as it is refused: the catalog's code is a scan at any pace; the unknown one, without
        // its check digit, only at the detector's (slower, in the amount field, it is typed, as a person's
        // keys are, and the note on the scan before it goes).
        for (const [code, scan] of [[NON, true], ["4799999999990", gap <= 50]]) {
          await typeBurst(page, code, gap);
          if (scan) await dialog.getByText(NOT_TAKEN[lang]).waitFor();
        }
        assert.ok(await dialog.isVisible(), "the dialog stays open");
        assert.equal(await notFound(page).count(), 0, "a code looked for behind the dialog");
        assert.equal(server.requests("GET", "/api/v1/store/pos/lookup").length, 0, "a code asked of the server");
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
        assert.equal(await cartTotal(page), loaf, "the cart behind the dialog");
        assert.equal(server.requests("POST", CLOSE).length + server.requests("POST", "/api/v1/store/pos/shifts/s-1/cash-movements").length, 0, "sent");
      },
    })),
  ),
);

// The note on a refused scan says what happened last in its place. A person's amount typed (or the
// field cleared) by hand after the scan is not refused, and the note goes; the next scan is said again.
const movementField = {
  name: "the cash movement's amount",
  async open(page, server) {
    await openOnline(page, server);
    await page.getByRole("button", { name: /^Non\b/ }).waitFor();
    await page.getByRole("button", { name: "Smena № 12" }).click();
    await page.getByRole("menuitem", { name: "Kassaga pul kiritish / chiqarish" }).click();
    const dialog = page.getByRole("dialog", { name: "Zaviv harakati" });
    return {
      field: dialog.getByLabel("Summa"),
      sent: () => server.requests("POST", "/api/v1/store/pos/shifts/s-1/cash-movements").map((r) => r.body.amount),
    };
  },
};
const noteGoesByHand = [...fields, movementField].map((f) => ({
  name: `${f.name}: the note on a refused scan goes once the person types an amount or clears the field by hand, and the next scan is said again`,
  async run({ page, server }) {
    const row = await f.open(page, server);
    const note = page.getByText(NOT_TAKEN.uz);
    await row.field.fill("");
    await row.field.focus();
    await typeBurst(page, CODES[0][1], 30);
    await note.waitFor();
    // Typed by hand: at a person's pace, without Enter.
    await page.keyboard.type("10000", { delay: 100 });
    await waitUntil(async () => (await row.field.inputValue()) === "10000", "the person's amount typed");
    await note.waitFor({ state: "detached" });
    // A click into the field, then the scanner: the code is taken back out and said, the person's amount kept.
    await row.field.click();
    await typeBurst(page, CODES[0][1], 30);
    await note.waitFor();
    assert.equal((await row.field.inputValue()).replace(/\s/g, ""), "10000", "the person's amount");
    await row.field.focus();
    await page.keyboard.press("ControlOrMeta+A");
    await page.keyboard.press("Backspace");
    await note.waitFor({ state: "detached" });
    assert.deepEqual(row.sent(), [], "sent");
  },
}));

// The count's dialog gives way to the Z report in the same place: a scan refused beside the count
// is not said in the report, and a scan while the report shows is said there.
const Z_TEXTS = {
  uz: { shift: "Smena № 12", close: "Smenani yopish", counted: "Sanalgan naqd", closed: "Smena yopildi" },
  ru: { shift: "Смена № 12", close: "Закрыть смену", counted: "Пересчитано наличных", closed: "Смена закрыта" },
};
const noteNotInZReport = ["uz", "ru"].map((lang) => ({
  name: `${lang}: a scan refused beside the closing count is not said in the Z report that follows, and one scanned while the report shows is`,
  async run({ page, server }) {
    const t = Z_TEXTS[lang];
    await openOnline(page, server, lang);
    await page.getByRole("button", { name: t.shift }).click();
    await page.getByRole("menuitem", { name: t.close }).click();
    const count = page.getByRole("dialog", { name: t.close });
    const field = count.getByLabel(t.counted);
    await field.waitFor();
    // The expected cash, typed by hand; then a code scanned into the same field.
    await field.focus();
    await page.keyboard.type("10000", { delay: 100 });
    await field.click();
    await typeBurst(page, CODES[0][1], 30);
    await count.getByText(NOT_TAKEN[lang]).waitFor();
    assert.equal((await field.inputValue()).replace(/\s/g, ""), "10000", "the count");
    assert.equal(server.requests("POST", CLOSE).length, 0, "closed by the scan's Enter");
    await count.getByRole("button", { name: t.close }).click();
    const report = page.getByRole("dialog", { name: t.closed });
    await report.waitFor();
    assert.deepEqual(server.requests("POST", CLOSE).map((r) => r.body.counted_cash_amount), [1_000_000], "the count sent");
    assert.equal(await report.getByText(NOT_TAKEN[lang]).count(), 0, "the count's note in the Z report");
    await typeBurst(page, NON, 30);
    await report.getByText(NOT_TAKEN[lang]).waitFor();
    assert.equal(await notFound(page).count(), 0, "a code looked for behind the report");
  },
}));

export default [...scans, ...persons, ...catalogCodeAsCount, ...behindDialogs, ...noteGoesByHand, ...noteNotInZReport];
