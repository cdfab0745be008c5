// Browser cases of the back office: the frame's guards and menu, the branch
// switch, the date pickers and the dashboard, against the fake shop server.
import assert from "node:assert/strict";

async function signIn(page, server, email, password) {
  await page.goto(server.url + "/login");
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Parol", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Kirish" }).click();
}

const menu = (page) => page.locator("aside").getByRole("navigation", { name: "Menyu" });

async function menuLinks(page) {
  return (await menu(page).getByRole("link").allInnerTexts()).map((s) => s.trim());
}

export default [
  {
    name: "back-office guards and menu for the owner, a cashier and a user without the module",
    async run({ page, server }) {
      await signIn(page, server, "egasi@nonvoy.uz", "egasi-parol-1");
      await page.getByRole("heading", { name: "Bosh sahifa", level: 1 }).waitFor();
      assert.deepEqual(await menuLinks(page), [
        "Bosh sahifa", "Savdolar", "Buyurtmalar", "Smenalar", "Mijozlar", "Mahsulotlar", "Ombor", "Xodimlar", "Sozlamalar",
      ]);
      for (const group of ["Savdo", "Katalog va ombor", "Boshqaruv"]) await menu(page).getByText(group, { exact: true }).waitFor();
      const side = page.locator("aside");
      for (const s of ["Stollar", "Oshxona", "Kassani ochish"]) await side.getByRole("link", { name: s }).waitFor();
      assert.equal(await menu(page).getByRole("link", { name: "Bosh sahifa" }).getAttribute("aria-current"), "page");
      await page.getByText("Bahodir").waitFor();
      await page.getByText("Egasi", { exact: true }).waitFor();
      // A page below a menu entry keeps that entry current.
      await page.goto(server.url + "/admin/sales/o-1");
      assert.equal(await menu(page).getByRole("link", { name: "Savdolar" }).getAttribute("aria-current"), "page");
      assert.equal(await menu(page).getByRole("link", { name: "Bosh sahifa" }).getAttribute("aria-current"), null);

      // A cashier has no back office: the admin index sends to the till, a screen shows the notice.
      await page.context().clearCookies();
      await signIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1");
      await page.waitForURL((u) => u.pathname === "/pos");
      await page.goto(server.url + "/admin");
      await page.waitForURL((u) => u.pathname === "/pos");
      await page.goto(server.url + "/admin/sales");
      await page.getByText("Bu sahifa sizning rolingizga ochilmagan").waitFor();
      assert.deepEqual(await menuLinks(page), []);
      await page.locator("aside").getByRole("link", { name: "Kassani ochish" }).waitFor();

      // customers.read without the customers module: no menu entry, no screen.
      await page.context().clearCookies();
      await signIn(page, server, "modulsiz@nonvoy.uz", "modulsiz-parol-1");
      await page.waitForURL((u) => u.pathname === "/admin/sales");
      assert.deepEqual(await menuLinks(page), ["Savdolar", "Smenalar", "Mahsulotlar"]);
      await page.getByText("Menejer, auditor").waitFor();
      await page.goto(server.url + "/admin/customers");
      await page.getByText("Bu sahifa sizning rolingizga ochilmagan").waitFor();
      // Chilonzor has no dining room; orders.read alone shows no till shortcut either.
      assert.equal(await page.locator("aside").getByRole("link", { name: "Kassani ochish" }).count(), 0);
    },
  },
  {
    name: "the branch switch is kept per tenant across page loads and changes the branch's shortcuts",
    async run({ page, server }) {
      await signIn(page, server, "egasi@nonvoy.uz", "egasi-parol-1");
      const side = page.locator("aside");
      await side.getByRole("link", { name: "Stollar" }).waitFor();
      const sw = page.getByRole("combobox", { name: "Filial", exact: true }).first();
      assert.match(await sw.innerText(), /Markaz/);
      await sw.click();
      await page.getByRole("option", { name: "Chilonzor" }).click();
      await side.getByRole("link", { name: "Stollar" }).waitFor({ state: "detached" });
      assert.equal(await side.getByRole("link", { name: "Oshxona" }).count(), 0);
      assert.equal(await page.evaluate(() => localStorage.getItem("pelvarok.branch.t-1")), "b-2");
      await page.reload();
      await page.getByRole("heading", { name: "Bosh sahifa", level: 1 }).waitFor();
      assert.match(await page.getByRole("combobox", { name: "Filial", exact: true }).first().innerText(), /Chilonzor/);
      assert.equal(await side.getByRole("link", { name: "Stollar" }).count(), 0);
    },
  },
  {
    name: "on a narrow screen the menu opens in a sheet that closes when a link is chosen",
    async run({ page, server }) {
      await page.setViewportSize({ width: 600, height: 800 });
      await signIn(page, server, "egasi@nonvoy.uz", "egasi-parol-1");
      await page.getByRole("heading", { name: "Bosh sahifa", level: 1 }).waitFor();
      assert.equal(await page.locator("aside").isVisible(), false);
      await page.getByRole("button", { name: "Menyu" }).click();
      const sheet = page.getByRole("dialog", { name: "Menyu" });
      await sheet.getByRole("link", { name: "Savdolar" }).click();
      await page.waitForURL((u) => u.pathname === "/admin/sales");
      await sheet.waitFor({ state: "detached" });
    },
  },
];
