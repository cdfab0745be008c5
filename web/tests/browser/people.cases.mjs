// Browser cases of the back office's people screens against the fake shop
// server: customers, staff with temporary passwords, and the shifts list.
import assert from "node:assert/strict";
import { STEP_TIMEOUT_MS, openSignedIn } from "./harness.mjs";
import { addShift } from "../fake-server/routes/shifts.mjs";

/** Signs `email` in and opens `path`, or the user's home screen without one. */
export async function signIn(page, server, email, password, path = null) {
  await openSignedIn(page, server, email, password, path);
  await page.waitForURL((u) => u.pathname !== "/login");
}

export async function until(test, what, ms = STEP_TIMEOUT_MS) {
  const end = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const NBSP = "\u00a0";
const OWNER = ["rahbar@nonvoy.uz", "rahbar-parol-1"];
const MANAGER = ["boshliq@nonvoy.uz", "boshliq-parol-1"];

const customerCases = [
  {
    name: "customers: a search waits for the last key, a card shows its average, a new card without a phone is saved without one",
    async run({ page, server }) {
      await signIn(page, server, ...OWNER, "/admin/customers");
      await page.getByRole("link", { name: "Aziza Karimova" }).waitFor();
      await page.getByText("faol emas").waitFor();
      await page.getByText("+998 90 123 45 67").waitFor();
      const LIST = "/api/v1/store/customers";
      assert.equal(server.requests("GET", LIST).length, 1);

      // The page's time stands still while the keys come, however slowly a busy machine delivers them.
      await page.clock.install();
      await page.clock.pauseAt(Date.now() + 1000);
      await page.getByLabel("Mijozni qidirish").pressSequentially("Bobur", { delay: 40 });
      await page.clock.resume();
      await page.getByRole("link", { name: "Aziza Karimova" }).waitFor({ state: "detached" });
      const searches = server.requests("GET", LIST).slice(1);
      assert.equal(searches.length, 1, "one request after the last key");
      assert.match(searches[0].path, /[?&]q=Bobur(&|$)/);
      assert.match(searches[0].path, /offset=0/);
      await page.getByLabel("Mijozni qidirish").fill("yo'q odam");
      await page.getByText("Hech kim topilmadi.").waitFor();
      await page.getByLabel("Mijozni qidirish").fill("");

      // The card: 3 orders totalling 100,001 tiyin average 33,334 tiyin.
      await page.getByRole("link", { name: "Aziza Karimova" }).click();
      await page.getByRole("heading", { name: "Aziza Karimova", level: 1 }).waitFor();
      assert.equal(await page.locator("[data-figure=average]").innerText(), `333,34${NBSP}so'm`);
      await page.getByText("Doimiy mijoz").waitFor();
      await page.getByText("Bekor qilingan").waitFor();
      await page.getByText("on_hold").waitFor();
      // The owner may read orders: the numbers link to the sale.
      assert.equal(await page.getByRole("link", { name: "1041" }).getAttribute("href"), "/admin/sales/o-11");

      // A new card without a phone.
      await page.getByRole("link", { name: "Mijozlar" }).first().click();
      await page.getByRole("button", { name: "Yangi mijoz" }).click();
      const dialog = page.getByRole("dialog", { name: "Yangi mijoz" });
      const save = dialog.getByRole("button", { name: "Saqlash" });
      assert.equal(await save.isDisabled(), true, "no name, no save");
      assert.equal(await dialog.getByLabel("Ism").evaluate((el) => el === document.activeElement), true);
      await dialog.getByLabel("Ism").fill("  Kamola  ");
      await dialog.getByLabel("Izoh").fill("VIP");
      await save.click();
      await page.getByText("Mijoz qo'shildi").waitFor();
      await page.getByRole("heading", { name: "Kamola", level: 1 }).waitFor();
      const [post] = server.requests("POST", LIST);
      assert.deepEqual(post.body, { name: "Kamola", phone: "", note: "VIP" });
      assert.match(post.headers["idempotency-key"], /^[0-9a-f-]{36}$/);
      assert.equal(server.state.customers.at(-1).phone, null);

      // Editing it keeps it without a phone: the field starts empty, not with "—".
      await page.getByRole("button", { name: "Tahrirlash" }).click();
      const edit = page.getByRole("dialog", { name: "Mijozni tahrirlash" });
      assert.equal(await edit.getByLabel("Telefon").inputValue(), "");
      await edit.getByLabel("Ism").fill("Kamola Yo'ldosheva");
      await edit.getByRole("button", { name: "Saqlash" }).click();
      await page.getByText("Saqlandi").waitFor();
      await page.getByRole("heading", { name: "Kamola Yo'ldosheva", level: 1 }).waitFor();
      const [put] = server.requests("PUT", "/api/v1/store/customers/c-3");
      assert.deepEqual(put.body, { name: "Kamola Yo'ldosheva", phone: "", note: "VIP", is_active: true });

      // Switching it off sends the missing phone as the empty text.
      await page.getByRole("button", { name: "Faolsizlantirish" }).click();
      await page.getByRole("button", { name: "Faollashtirish" }).waitFor();
      const puts = server.requests("PUT", "/api/v1/store/customers/c-3");
      assert.deepEqual(puts[1].body, { name: "Kamola Yo'ldosheva", phone: "", note: "VIP", is_active: false });
    },
  },
  {
    name: "customers: a refused save keeps the dialog with the server's message; without orders.read the numbers are plain",
    async run({ page, server }) {
      await signIn(page, server, ...MANAGER, "/admin/customers/c-1");
      await page.getByRole("heading", { name: "Aziza Karimova", level: 1 }).waitFor();
      await page.getByRole("cell", { name: "1041" }).waitFor();
      assert.equal(await page.getByRole("link", { name: "1041" }).count(), 0);
      await page.getByRole("button", { name: "Tahrirlash" }).click();
      const edit = page.getByRole("dialog", { name: "Mijozni tahrirlash" });
      assert.equal(await edit.getByLabel("Telefon").inputValue(), "+998 90 123 45 67");
      server.state.customers.push({ id: "c-9", name: "X", phone: "+998907654321", is_active: true });
      await edit.getByLabel("Telefon").fill("+998 90 765 43 21");
      await edit.getByRole("button", { name: "Saqlash" }).click();
      await edit.getByRole("alert").getByText("Bu telefon raqami boshqa mijozda").waitFor();
      assert.equal(server.state.customers[0].phone, "+998901234567");
    },
  },
  {
    name: "customers: a card address whose id is no plain id asks the server nothing and says the card cannot be loaded",
    async run({ page, server }) {
      await signIn(page, server, ...OWNER);
      const asked = () => server.state.log.filter((r) => r.path.startsWith("/api/v1/store/customers/"));
      for (const raw of ["c-1%2F..%2F..%2Fmembers", "..%2Fmembers", "c-1%00", "c-1%3Flimit%3D1", "%2Fc-1", "c-1%20"]) {
        await page.goto(server.url + "/admin/customers/" + raw);
        await page.getByRole("alert").getByText("Yuklab bo'lmadi").waitFor();
        assert.deepEqual(asked(), [], raw);
      }
      await page.goto(server.url + "/admin/customers/c-1");
      await page.getByRole("heading", { name: "Aziza Karimova", level: 1 }).waitFor();
    },
  },
];

const MEMBERS = "/api/v1/store/members";

async function pick(page, dialog, label, index, option) {
  await dialog.getByRole("combobox", { name: label }).nth(index).click();
  await page.getByRole("option", { name: option, exact: true }).click();
}

const staffCases = [
  {
    name: "staff: an owner creates an account for every branch and sees its temporary password once",
    async run({ page, server }) {
      await signIn(page, server, ...OWNER, "/admin/staff");
      await page.getByText("Rustam (siz)").waitFor();
      await page.getByText("Parol kutilmoqda").waitFor();
      await page.getByText("hali kirmagan").first().waitFor();
      await page.getByText("Menejer · Markaz").waitFor();

      await page.getByRole("button", { name: "Yangi xodim" }).click();
      const dialog = page.getByRole("dialog", { name: "Yangi xodim" });
      await dialog.getByText("Vaqtinchalik parol yaratiladi").waitFor();
      const create = dialog.getByRole("button", { name: "Yaratish" });
      await dialog.getByLabel("Ism familiya").fill(" Jasur Toshev ");
      await dialog.getByLabel("Email (login)").fill("jasur.nonvoy.uz");
      assert.equal(await create.isDisabled(), true, "an e-mail without the at sign");
      await dialog.getByLabel("Email (login)").fill("jasur@nonvoy.uz");
      assert.equal(await dialog.getByRole("combobox", { name: "Filial" }).innerText(), "Markaz");
      // The owner is offered the owner's role, and choosing it warns about its rights.
      await pick(page, dialog, "Rol", 0, "Egasi");
      await dialog.getByText("Diqqat: bu rol(lar) nozik huquqlarni beradi: ish haqini to'lash, moliyaviy yozuvlar, xodimlarni boshqarish, narxni qo'lda o'zgartirish.").waitFor();
      await pick(page, dialog, "Rol", 0, "Kassir");
      assert.equal(await dialog.getByText(/^Diqqat:/).count(), 0);
      await pick(page, dialog, "Filial", 0, "Barcha filiallar");
      await dialog.getByRole("button", { name: "Rol qo'shish" }).click();
      await pick(page, dialog, "Rol", 1, "Menejer");
      await dialog.getByText("Diqqat: bu rol(lar) nozik huquqlarni beradi: cheksiz qaytarish.").waitFor();
      await dialog.getByRole("button", { name: "Olib tashlash" }).nth(1).click();
      assert.equal(await dialog.getByRole("button", { name: "Olib tashlash" }).isDisabled(), true, "the last assignment stays");
      await create.click();

      const creds = page.getByRole("dialog", { name: "Xodim yaratildi" });
      await creds.getByText("jasur@nonvoy.uz").waitFor();
      await creds.getByText("Vaqt-").waitFor();
      const [post] = server.requests("POST", MEMBERS);
      assert.deepEqual(post.body, {
        display_name: "Jasur Toshev", email: "jasur@nonvoy.uz", phone: "", assignments: [{ role_code: "cashier", branch_id: null }],
      });
      assert.match(post.headers["idempotency-key"], /^[0-9a-f-]{36}$/);
      await creds.getByRole("button", { name: "Tayyor" }).click();
      await page.getByText("Jasur Toshev").waitFor();
      await page.getByText("Kassir", { exact: true }).last().waitFor();
    },
  },
  {
    name: "staff: a manager is not offered the owner's role, cannot switch off their own sign-in, and resets a password",
    async run({ page, server }) {
      await signIn(page, server, ...MANAGER, "/admin/staff");
      await page.getByRole("button", { name: "Lola: tahrirlash" }).click();
      let dialog = page.getByRole("dialog", { name: "Lola" });
      await dialog.getByText("Rol yoki holat o'zgarsa").waitFor();
      assert.equal(await dialog.getByLabel("Email (login)").isDisabled(), true);
      assert.equal(await dialog.getByRole("checkbox", { name: /Kirishni o'chirish/ }).isDisabled(), true);
      await dialog.getByRole("combobox", { name: "Rol" }).click();
      // The list draws all its options at once, a moment after the click.
      await page.getByRole("option").first().waitFor();
      const offered = (await page.getByRole("option").allInnerTexts()).map((s) => s.trim());
      assert.deepEqual(offered, ["Menejer", "Kassir", "Auditor"]);
      await page.keyboard.press("Escape");
      await dialog.getByRole("button", { name: "Saqlash" }).click();
      await dialog.waitFor({ state: "detached" });
      const [own] = server.requests("PUT", "/api/v1/store/members/m-21");
      assert.deepEqual(own.body, {
        display_name: "Lola", phone: "", status: "active", assignments: [{ role_code: "manager", branch_id: "b-1" }],
      });

      // Another account: switched off, then a new temporary password.
      await page.getByRole("button", { name: "Malika: tahrirlash" }).click();
      dialog = page.getByRole("dialog", { name: "Malika" });
      await dialog.getByRole("checkbox", { name: /Kirishni o'chirish/ }).check();
      await dialog.getByRole("button", { name: "Saqlash" }).click();
      await page.getByText("O'chirilgan").waitFor();
      assert.equal(server.requests("PUT", "/api/v1/store/members/m-2")[0].body.status, "disabled");
      assert.equal("email" in server.requests("PUT", "/api/v1/store/members/m-2")[0].body, false);
      await page.getByRole("button", { name: "Malika: tahrirlash" }).click();
      await page.getByRole("dialog", { name: "Malika" }).getByRole("button", { name: "Parolni tiklash" }).click();
      const creds = page.getByRole("dialog", { name: "Yangi vaqtinchalik parol" });
      await creds.getByText("kassir@nonvoy.uz").waitFor();

      // The server refuses the owner's role to a manager even when asked directly.
      const refused = await page.evaluate(async () => {
        const csrf = document.cookie.match(/pv_csrf=([^;]+)/)?.[1] ?? "";
        const r = await fetch("/api/v1/store/members", {
          method: "POST",
          headers: { "content-type": "application/json", "x-csrf-token": csrf },
          body: JSON.stringify({ display_name: "X", email: "x@y.uz", phone: "", assignments: [{ role_code: "owner", branch_id: null }] }),
        });
        return r.status;
      });
      assert.equal(refused, 403);
      const self = await page.evaluate(async () => {
        const csrf = document.cookie.match(/pv_csrf=([^;]+)/)?.[1] ?? "";
        const r = await fetch("/api/v1/store/members/m-21", {
          method: "PUT",
          headers: { "content-type": "application/json", "x-csrf-token": csrf },
          body: JSON.stringify({ display_name: "Lola", phone: "", status: "disabled", assignments: [{ role_code: "manager", branch_id: "b-1" }] }),
        });
        return (await r.json()).error.code;
      });
      assert.equal(self, "cannot_disable_self");
    },
  },
];

const SHIFTS = "/api/v1/store/pos/shifts";
const query = (r) => Object.fromEntries(new URL(r.path, "http://x").searchParams);

const shiftCases = [
  {
    name: "shifts list: open shifts show no cash figures, filters return to the first page, a row opens its report",
    async run({ page, server }) {
      // 11:00 in the shop on 9 December; shift 9 opened at 01:30 shop time that day (20:30 UTC the day before).
      await page.clock.install({ time: Date.parse("2026-12-09T06:00:00Z") });
      for (let i = 0; i < 30; i++) {
        addShift(server.state, { status: "closed", opened_at: "2026-11-20T05:00:00Z", variance_amount: 0, user_id: "u-9" });
      }
      await signIn(page, server, ...OWNER, "/admin/shifts");
      await page.getByRole("heading", { name: "Zaviv smenalari", level: 1 }).waitFor();
      await page.getByText("Markaz · ochilish, yopilish va zaviv farqlari").waitFor();
      assert.deepEqual(query(server.requests("GET", SHIFTS)[0]), { branch_id: "b-1", limit: "50", offset: "0" });
      const row = (n) => page.locator("tbody tr").filter({ has: page.getByRole("cell", { name: String(n), exact: true }) }).first();
      // An open shift: the server sends null, the list shows dashes.
      const open = await row(12).locator("td").allInnerTexts();
      assert.deepEqual(open.slice(4), ["—", "—", "Ochiq"]);
      const closed = await row(8).locator("td").allInnerTexts();
      assert.deepEqual(closed.slice(1, 4), ["Kassa 2", "Shahzod", "05.12.2026 08:00"]);
      assert.deepEqual(closed.slice(4), [`430${NBSP}000${NBSP}so'm`, `-500${NBSP}so'm`, "Yopilgan"]);

      // Page 2 of 25, then the status: back to page 0 with status=closed.
      await page.getByRole("combobox", { name: "Sahifada" }).click();
      await page.getByRole("option", { name: "25" }).click();
      await page.getByRole("button", { name: "2-sahifa" }).click();
      await until(() => query(server.requests("GET", SHIFTS).at(-1)).offset === "25", "page 2");
      await page.getByRole("combobox", { name: "Holat" }).click();
      await page.getByRole("option", { name: "Yopilgan" }).click();
      await until(() => query(server.requests("GET", SHIFTS).at(-1)).status === "closed", "the status sent");
      assert.deepEqual(query(server.requests("GET", SHIFTS).at(-1)), { branch_id: "b-1", limit: "25", offset: "0", status: "closed" });

      // Page 2 again, then a period: back to page 0 with the period's shop dates.
      await page.getByRole("button", { name: "2-sahifa" }).click();
      await until(() => query(server.requests("GET", SHIFTS).at(-1)).offset === "25", "page 2 again");
      await page.getByRole("button", { name: /^Davrni tanlang/ }).click();
      await page.getByRole("button", { name: "Bugun", exact: true }).click();
      await until(() => query(server.requests("GET", SHIFTS).at(-1)).from === "2026-12-09", "the period sent");
      assert.deepEqual(query(server.requests("GET", SHIFTS).at(-1)), {
        branch_id: "b-1", limit: "25", offset: "0", from: "2026-12-09", to: "2026-12-09", status: "closed",
      });
      await row(9).waitFor();
      // The previous page stays drawn until the period's answer arrives.
      await until(async () => (await page.locator("tbody tr").count()) === 1, "the period's one shift");
      await page.getByRole("button", { name: "Tozalash" }).click();
      // The first page of all dates again (answered from the cache of the same filters).
      await row(49).waitFor();
      assert.equal(await page.locator("tbody tr").count(), 25);
      await page.getByRole("button", { name: "2-sahifa" }).click();

      // A row opens the till's report of that shift; closing forgets it.
      await row(8).click();
      const dialog = page.getByRole("dialog", { name: "Smena hisoboti" });
      await dialog.getByText("Kassa 2").waitFor();
      await dialog.getByText(/Kam chiqdi/).waitFor();
      assert.equal(server.requests("GET", SHIFTS + "/s-30").length, 1);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await row(9).focus();
      await page.keyboard.press("Enter");
      await page.getByRole("dialog", { name: "Smena hisoboti" }).getByText("Kassa 1").waitFor();
    },
  },
  {
    name: "shifts list: a branch without shifts says so, and the list needs orders.read at the server too",
    async run({ page, server }) {
      server.state.pos.shifts = [];
      await signIn(page, server, ...OWNER, "/admin/shifts");
      await page.getByText("Hali smena ochilmagan").waitFor();
      await page.getByText("Kassir kassada smena ochganda u shu yerda ko'rinadi.").waitFor();
      await page.context().clearCookies();
      await signIn(page, server, ...MANAGER);
      const status = await page.evaluate(async () => (await fetch("/api/v1/store/pos/shifts?branch_id=b-1")).status);
      assert.equal(status, 403);
    },
  },
];

staffCases.push({
  name: "staff: a failed password reset shows its message after the failed save's, not in its place",
  async run({ page, server }) {
    await signIn(page, server, ...MANAGER, "/admin/staff");
    server.fault("PUT", "/api/v1/store/members/m-2", 409, { error: { code: "conflict", message: "Saqlash rad etildi" } }, 1);
    server.fault("POST", "/api/v1/store/members/m-2/reset-password", 503, { error: { code: "busy", message: "Tiklash rad etildi" } }, 1);
    await page.getByRole("button", { name: "Malika: tahrirlash" }).click();
    const dialog = page.getByRole("dialog", { name: "Malika" });
    await dialog.getByRole("button", { name: "Saqlash" }).click();
    await dialog.getByRole("alert").getByText("Saqlash rad etildi").waitFor();
    await dialog.getByRole("button", { name: "Parolni tiklash" }).click();
    await dialog.getByRole("alert").getByText("Tiklash rad etildi").waitFor();
    assert.deepEqual(await dialog.getByRole("alert").allInnerTexts(), ["Saqlash rad etildi", "Tiklash rad etildi"]);
  },
});

export default [...customerCases, ...staffCases, ...shiftCases];
