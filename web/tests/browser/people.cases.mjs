// Browser cases of the back office's people screens against the fake shop
// server: customers, staff with temporary passwords, and the shifts list.
import assert from "node:assert/strict";

export async function signIn(page, server, email, password) {
  await page.goto(server.url + "/login");
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Parol", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Kirish" }).click();
  await page.waitForURL((u) => u.pathname !== "/login");
}

export async function until(test, what, ms = 5000) {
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
      await signIn(page, server, ...OWNER);
      await page.goto(server.url + "/admin/customers");
      await page.getByRole("link", { name: "Aziza Karimova" }).waitFor();
      await page.getByText("faol emas").waitFor();
      await page.getByText("+998 90 123 45 67").waitFor();
      const LIST = "/api/v1/store/customers";
      assert.equal(server.requests("GET", LIST).length, 1);

      await page.getByLabel("Mijozni qidirish").pressSequentially("Bobur", { delay: 40 });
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
      await signIn(page, server, ...MANAGER);
      await page.goto(server.url + "/admin/customers/c-1");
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
];

export default [...customerCases];
