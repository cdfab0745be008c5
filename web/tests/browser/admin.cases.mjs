// Browser cases of the back office: the frame's guards and menu, the branch
// switch, the date pickers and the dashboard, against the fake shop server.
import assert from "node:assert/strict";
import { STEP_TIMEOUT_MS, openSignedIn } from "./harness.mjs";

async function signIn(page, server, email, password) {
  await openSignedIn(page, server, email, password);
}

const menu = (page) => page.locator("aside").getByRole("navigation", { name: "Menyu" });

async function menuLinks(page) {
  return (await menu(page).getByRole("link").allInnerTexts()).map((s) => s.trim());
}

const frameCases = [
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
      // One branch: no branch switch in the header.
      assert.equal(await page.locator("header").getByRole("combobox", { name: "Filial" }).count(), 0);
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

// 20:30 UTC on 20 May 2024: already 21 May in the shop (Tashkent, UTC+5), still 20 May in New York.
const NOW = Date.parse("2024-05-20T20:30:00Z");
const AWAY = { timezoneId: "America/New_York" };
const DASHBOARD = "/api/v1/store/reports/dashboard";

const NBSP = "\u00a0";
const som = (tiyin) => String(Math.floor(tiyin / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, NBSP) + NBSP + "so'm";
const query = (r) => Object.fromEntries(new URL(r.path, "http://x").searchParams);

async function openDashboard(page, server) {
  await page.clock.install({ time: NOW });
  await signIn(page, server, "egasi@nonvoy.uz", "egasi-parol-1");
  await page.getByRole("heading", { name: "Bosh sahifa", level: 1 }).waitFor();
  await page.getByText("Taqqoslash:").waitFor();
}

export const dashboardCases = [
  {
    name: "the dashboard asks for the shop's last 30 days and refetches by the period's policy under a fixed clock",
    browser: AWAY,
    async run({ page, server }) {
      await openDashboard(page, server);
      let asked = server.requests("GET", DASHBOARD);
      assert.equal(asked.length, 1);
      assert.deepEqual(query(asked[0]), { from: "2024-04-22", to: "2024-05-21" });
      const picker = page.getByRole("button", { name: "Davrni tanlang: 22.04.2024 — 21.05.2024" });
      assert.match(await picker.innerText(), /Oxirgi 30 kun\s*22\.04\.2024 — 21\.05\.2024/);
      await page.getByText("Nonvoy do'koni · savdo ko'rsatkichlari").waitFor();
      await page.getByText("Taqqoslash: 23.03.2024 — 21.04.2024").waitFor();
      await page.getByText("+11,1%").first().waitFor();
      // Both hints are text on their cards, not tooltips.
      for (const hint of ["Savdo − qaytarishlar", "Sof savdo − tannarx. Faqat tannarxi kiritilgan mahsulotlar hisobga olinadi."]) {
        await page.getByText(hint, { exact: true }).waitFor();
      }

      // A period reaching today is asked again every minute.
      await page.clock.runFor(61_000);
      await page.waitForFunction(() => true);
      await waitForCount(server, DASHBOARD, 2);

      // The branch choice asks again with the branch.
      await page.locator("main").getByRole("combobox", { name: "Filial" }).click();
      await page.getByRole("option", { name: "Chilonzor" }).click();
      await waitForCount(server, DASHBOARD, 3);
      assert.deepEqual(query(server.requests("GET", DASHBOARD)[2]), { from: "2024-04-22", to: "2024-05-21", branch_id: "b-2" });

      // A closed period (yesterday) is asked once and then kept.
      await page.getByRole("button", { name: /^Davrni tanlang/ }).click();
      await page.getByRole("button", { name: "Kecha", exact: true }).click();
      await waitForCount(server, DASHBOARD, 4);
      assert.deepEqual(query(server.requests("GET", DASHBOARD)[3]), { from: "2024-05-20", to: "2024-05-20", branch_id: "b-2" });
      await page.clock.runFor(11 * 60_000);
      await page.waitForTimeout(300);
      asked = server.requests("GET", DASHBOARD);
      assert.equal(asked.length, 4, "no refetch of a closed period");
    },
  },
  {
    name: "the column chart's tooltip follows the pointer and the keyboard focus",
    browser: AWAY,
    async run({ page, server }) {
      await openDashboard(page, server);
      const { dashboardReport } = await import("../fake-server/routes/admin.mjs");
      const report = dashboardReport("2024-04-22", "2024-05-21", "all");
      const day = report.daily.find((d) => d.date === "2024-05-14");
      const label = `14.05.2024, Savdo: ${som(day.sales_amount)}, Cheklar: ${day.orders}, Qaytarish: 0${NBSP}so'm`;
      const chart = page.getByRole("group", { name: "Kunlik savdo" });
      const target = chart.getByRole("img", { name: label });
      await target.hover();
      const tip = page.getByRole("tooltip");
      await tip.waitFor();
      assert.deepEqual(await tip.locator("div").allInnerTexts(), [
        "14.05.2024", `Savdo: ${som(day.sales_amount)}`, `Cheklar: ${day.orders}`, `Qaytarish: 0${NBSP}so'm`,
      ]);
      await page.mouse.move(1, 1);
      await tip.waitFor({ state: "detached" });

      // Tab into the chart from the table switch: the first column's tooltip shows.
      await page.getByRole("button", { name: "Jadval" }).focus();
      await page.keyboard.press("Tab");
      await tip.waitFor();
      assert.equal(await tip.locator("div").first().innerText(), "22.04.2024");
      await page.keyboard.press("Tab");
      assert.equal(await tip.locator("div").first().innerText(), "23.04.2024");
      const faded = await chart.locator("path[opacity='0.45']").count();
      assert.equal(faded, report.daily.length - 1);
    },
  },
  {
    name: "a period picked with the keyboard alone asks for that period",
    browser: AWAY,
    async run({ page, server }) {
      await openDashboard(page, server);
      await tabUntil(page, (el) => (el.getAttribute("aria-label") ?? "").startsWith("Davrni tanlang"));
      await page.keyboard.press("Enter");
      // The popover opens without taking the focus; Tab walks into it up to the focused day (today).
      await tabUntil(page, (el) => el.hasAttribute("data-date"));
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute("data-date")), "2024-05-21");
      for (const key of ["PageUp", "Home", "Enter", "ArrowRight", "ArrowRight", "ArrowRight", "End", "Enter"]) {
        await page.keyboard.press(key);
      }
      await page.getByText("15.04.2024 — 21.04.2024 · 7 kun").waitFor();
      await tabUntil(page, (el) => el.textContent === "Qo'llash");
      await page.keyboard.press("Enter");
      await waitForCount(server, DASHBOARD, 2);
      assert.deepEqual(query(server.requests("GET", DASHBOARD)[1]), { from: "2024-04-15", to: "2024-04-21" });
      await page.getByRole("button", { name: "Davrni tanlang: 15.04.2024 — 21.04.2024" }).waitFor();
    },
  },
  {
    name: "the range picker reads typed ends, swaps and clamps them and keeps the draft on a wrong date",
    browser: AWAY,
    async run({ page, server }) {
      await openDashboard(page, server);
      await page.getByRole("button", { name: /^Davrni tanlang/ }).click();
      const from = page.getByRole("textbox", { name: "Dan" });
      const to = page.getByRole("textbox", { name: "Gacha" });
      assert.equal(await from.inputValue(), "22.04.2024");
      await to.fill("31.02.2024");
      await to.press("Enter");
      assert.equal(await to.getAttribute("aria-invalid"), "true");
      await page.getByText("22.04.2024 — 21.05.2024 · 30 kun").waitFor();
      // Past the shop's today: clamped to it.
      await to.fill("1.6.2024");
      await to.press("Enter");
      assert.equal(await to.inputValue(), "21.05.2024");
      assert.equal(await to.getAttribute("aria-invalid"), null);
      // Before the start: the two ends swap.
      await to.fill("10/04/2024");
      await to.press("Enter");
      assert.equal(await from.inputValue(), "10.04.2024");
      assert.equal(await to.inputValue(), "22.04.2024");
      await page.getByText("10.04.2024 — 22.04.2024 · 13 kun").waitFor();
      // Escape closes without a change.
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Davrni tanlang: 22.04.2024 — 21.05.2024" }).waitFor();
      assert.equal(await page.getByRole("textbox", { name: "Dan" }).count(), 0);
      assert.equal(server.requests("GET", DASHBOARD).length, 1);
    },
  },
  {
    name: "a failed report shows the alert and its retry fetches again",
    browser: AWAY,
    async run({ page, server }) {
      server.fault("GET", DASHBOARD, 403, { error: { code: "forbidden", message: "Ruxsat yo'q" } }, 1);
      await page.clock.install({ time: NOW });
      await signIn(page, server, "egasi@nonvoy.uz", "egasi-parol-1");
      const alert = page.getByRole("alert").filter({ hasText: "Hisobotni yuklab bo'lmadi." });
      await alert.waitFor();
      await alert.getByRole("button", { name: "Qayta urinish" }).click();
      await page.getByText("Taqqoslash:").waitFor();
      await alert.waitFor({ state: "detached" });
      assert.equal(server.requests("GET", DASHBOARD).length, 2);
    },
  },
  {
    name: "a report with missing and odd fields still shows the screen, with zeros and the empty texts",
    browser: AWAY,
    async run({ page, server }) {
      server.fault("GET", DASHBOARD, 200, {
        totals: { sales_amount: "much", orders: null },
        daily: [{}, { date: "2024-05-20" }],
        hourly: [{ hour: 9 }, { hour: "x" }],
        weekdays: [{ weekday: 9, days: 0 }],
        payments: [],
        top_products: [{ name: "Non" }],
        cashiers: [{ name: "" }],
      });
      await page.clock.install({ time: NOW });
      await signIn(page, server, "egasi@nonvoy.uz", "egasi-parol-1");
      await page.getByText("Bu davrda to'lovlar yo'q.").waitFor();
      assert.equal(await page.locator("[data-figure=sales]").innerText(), `0${NBSP}so'm`);
      await page.getByRole("group", { name: "Kunlik savdo" }).getByRole("img", { name: /^20\.05\.2024, Savdo: 0/ }).waitFor();
      await page.getByText("Ma'lumot yo'q.").first().waitFor();
      assert.equal(await page.getByText("Taqqoslash:").count(), 0);
    },
  },
];

async function waitForCount(server, path, n) {
  const until = Date.now() + STEP_TIMEOUT_MS;
  while (server.requests("GET", path).length < n) {
    if (Date.now() > until) throw new Error(`expected ${n} requests of ${path}, saw ${server.requests("GET", path).length}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function tabUntil(page, test, limit = 60) {
  const fn = `(${test.toString()})(document.activeElement)`;
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press("Tab");
    if (await page.evaluate((src) => { try { return Boolean(eval(src)); } catch { return false; } }, fn)) return;
  }
  throw new Error("Tab never reached the wanted element");
}

export default [...frameCases, ...dashboardCases];
