// Browser cases of the page's addresses as a whole: a person reaches every
// screen by clicking through the menus and links from the sign-in page, in
// Uzbek and in Russian, and each shows its own heading and data, never the
// no-access or not-found notice and no English; a user without what a screen
// needs has no link to it and is turned away at its address.
import assert from "node:assert/strict";
import { fakeShell } from "./harness.mjs";
import { me as cashierMe, status as shellStatus, device } from "./till-fixtures.mjs";

const FULL = { email: "toliq@nonvoy.uz", password: "toliq-parol-1", name: "Temur" };
const COURIER = { email: "kuryer@nonvoy.uz", password: "kuryer-parol-1" };

const TEXT = {
  uz: {
    password: "Parol", signIn: "Kirish", loading: "Yuklanmoqda…", noAccess: "Bu sahifa sizning rolingizga ochilmagan",
    notFound: "Sahifa topilmadi", toHome: "Bosh sahifaga", account: "Akkaunt", signOut: "Chiqish", admin: "Boshqaruv",
    hall: "Zal", kitchen: "Oshxona", display: "Navbat ekrani", openTab: "Hisob ochish", approve: "Ruxsat berish",
    newProduct: "Yangi mahsulot", cost: "Tannarx",
  },
  ru: {
    password: "Пароль", signIn: "Войти", loading: "Загрузка…", noAccess: "Эта страница недоступна для вашей роли",
    notFound: "Страница не найдена", toHome: "На главную", account: "Аккаунт", signOut: "Выйти", admin: "Управление",
    hall: "Зал", kitchen: "Кухня", display: "Экран очереди", openTab: "Открыть счёт", approve: "Разрешить",
    newProduct: "Новый товар", cost: "Себестоимость",
  },
};

// Words of the libraries and of a forgotten value that must never reach the screen.
const ENGLISH = /\b(Loading|Error|undefined|null|NaN|Submit|Cancel|Save|Close|Search|Page|Next|Previous)\b/i;

const CONNECT = `/desktop/connect?port=45678&state=${"s".repeat(22)}&challenge=${"c".repeat(43)}&name=Kassa-PC`;

/**
 * Every address of the page, in the order of the walk: what its guard asks (a
 * permission, and a module, of the back office's screens; a signed-in user of
 * the others), what shows the link that leads there, how a person gets there
 * from the screen before, its heading and a piece of its data. `address` is
 * what the refusal cases type.
 */
const ROUTES = [
  {
    path: "/admin", guard: "reports.read", via: "first screen after the sign-in; menu Bosh sahifa",
    menu: { uz: "Bosh sahifa", ru: "Главная" }, heading: { uz: "Bosh sahifa", ru: "Главная" }, shows: "1 250",
  },
  {
    path: "/admin/sales", guard: "orders.read", via: "menu Savdolar",
    menu: { uz: "Savdolar", ru: "Продажи" }, heading: { uz: "Savdolar", ru: "Продажи" }, shows: "2001",
  },
  {
    path: "/admin/sales/:orderId", address: "/admin/sales/o-1", guard: "orders.read", via: "a sale's number in the list",
    row: true, menu: { uz: "Savdolar", ru: "Продажи" }, shows: "Malika",
  },
  {
    path: "/admin/orders", guard: "orders.manage", via: "menu Buyurtmalar",
    menu: { uz: "Buyurtmalar", ru: "Заказы" }, heading: { uz: "Buyurtmalar", ru: "Заказы" }, shows: "№ 101",
  },
  {
    path: "/admin/shifts", guard: "orders.read", via: "menu Smenalar",
    menu: { uz: "Smenalar", ru: "Смены" }, heading: { uz: "Zaviv smenalari", ru: "Кассовые смены" }, shows: "Shahzod",
  },
  {
    path: "/admin/customers", guard: "customers.read", module: "customers", via: "menu Mijozlar",
    menu: { uz: "Mijozlar", ru: "Клиенты" }, heading: { uz: "Mijozlar", ru: "Клиенты" }, shows: "Aziza Karimova",
  },
  {
    path: "/admin/customers/:customerId", address: "/admin/customers/c-1", guard: "customers.read", module: "customers",
    via: "a customer's name in the list", row: true, menu: { uz: "Mijozlar", ru: "Клиенты" }, shows: "1041",
  },
  {
    path: "/admin/products", guard: "catalog.read", via: "menu Mahsulotlar",
    menu: { uz: "Mahsulotlar", ru: "Товары" }, heading: { uz: "Mahsulotlar", ru: "Товары" }, shows: "Non",
  },
  {
    path: "/admin/products/:productId", address: "/admin/products/p-non", guard: "catalog.read",
    via: "a product's name in the list", row: true, menu: { uz: "Mahsulotlar", ru: "Товары" }, shows: "Nonlar",
  },
  {
    path: "/admin/inventory", guard: "inventory.read", via: "menu Ombor",
    menu: { uz: "Ombor", ru: "Склад" }, heading: { uz: "Ombor", ru: "Склад" }, shows: "NON-1",
  },
  {
    path: "/admin/staff", guard: "members.read", via: "menu Xodimlar",
    menu: { uz: "Xodimlar", ru: "Сотрудники" }, heading: { uz: "Xodimlar", ru: "Сотрудники" }, shows: "rahbar@nonvoy.uz",
  },
  {
    path: "/admin/settings", guard: "catalog.write", via: "menu Sozlamalar",
    menu: { uz: "Sozlamalar", ru: "Настройки" }, heading: { uz: "Sozlamalar", ru: "Настройки" }, shows: "Nonlar",
  },
  {
    path: "/floor", guard: "signed in", link: ["orders.read", "restaurant"], via: "the back office's shortcut Stollar",
    shortcut: { uz: "Stollar", ru: "Столы" }, heading: { uz: `Zal · ${FULL.name}`, ru: `Зал · ${FULL.name}` }, shows: "Stol 1",
  },
  {
    path: "/floor/:orderId", address: "/floor/tab-1", guard: "signed in", via: "a free table of the floor, then Hisob ochish",
    heading: { uz: `Stol 1 · ${FULL.name}`, ru: `Stol 1 · ${FULL.name}` }, shows: "501",
  },
  {
    path: "/kitchen", guard: "signed in", link: ["kitchen.manage", "restaurant"],
    via: "the back office's shortcut Oshxona (the floor's link Oshxona too)",
    shortcut: { uz: "Oshxona", ru: "Кухня" }, heading: { uz: `Oshxona · ${FULL.name}`, ru: `Кухня · ${FULL.name}` },
  },
  {
    // The board faces the guests in both languages at once.
    path: "/display", guard: "signed in", via: "the kitchen's link Navbat ekrani, in a window of its own",
    heading: { uz: "Tayyor — oling!", ru: "Tayyor — oling!" }, shows: "Готово — заберите!",
  },
  {
    path: "/pos", guard: "signed in", link: ["pos.sell"], via: "the back office's shortcut Kassani ochish",
    shortcut: { uz: "Kassani ochish", ru: "Открыть кассу" }, heading: { uz: "Smenani ochish", ru: "Открыть смену" }, shows: "Kassa 1",
  },
  {
    // Opened by the till in the system browser, with the link's values in the query.
    path: "/desktop/connect", address: CONNECT, guard: "signed in", via: "the till's Brauzer orqali kirish",
    heading: { uz: "Pelvarok Zaviv ilovasiga kirish", ru: "Вход в приложение Pelvarok Касса" }, shows: "Kassa 2",
  },
  {
    // No menu leads here: it is the first screen of a courier who does not read the shop's orders.
    path: "/courier", guard: "signed in", via: "the first screen of a courier after the sign-in",
    heading: { uz: "Faol topshiriqlar", ru: "Активные задания" }, shows: "Yunusobod 4-mavze, 7",
  },
  // Open to everybody: the start and the ways out.
  { path: "/login", guard: "none", via: "the start; the account menu's Chiqish" },
  { path: "/", guard: "none", via: "the link Bosh sahifaga of the notices: on to the user's first screen" },
  { path: "*", guard: "none", via: "any other address: the not-found notice" },
];

const route = (path) => ROUTES.find((r) => r.path === path);
const pattern = (path) => new RegExp("^" + path.replace(/:[a-zA-Z]+/g, "[^/]+") + "$");
const plain = (s) => s.replace(/\u00a0/g, " ");
const menu = (page) => page.locator("aside").getByRole("navigation");
const side = (page) => page.locator("aside");

/** What reaches the eye or a screen reader: the text, and the labels, titles and placeholders. */
async function englishOn(page) {
  return page.evaluate((source) => {
    const re = new RegExp(source, "i");
    const texts = [document.body.innerText];
    for (const el of document.querySelectorAll("[aria-label], [title], [placeholder], [alt]")) {
      for (const a of ["aria-label", "title", "placeholder", "alt"]) texts.push(el.getAttribute(a) ?? "");
    }
    return texts.map((t) => t.match(re)?.[0]).filter(Boolean);
  }, ENGLISH.source);
}

/** The screen of the route is there, finished loading, with its own heading and data. */
async function arrived(page, lang, r, heading = r.heading[lang]) {
  const L = TEXT[lang];
  try {
    await page.waitForURL((u) => pattern(r.path).test(u.pathname));
    await page.getByRole("heading", { name: heading, exact: true }).first().waitFor();
    await page.waitForFunction((t) => !document.body.innerText.includes(t), L.loading);
    if (r.shows) await page.waitForFunction((t) => document.body.innerText.replace(/\u00a0/g, " ").includes(t), r.shows);
  } catch (e) {
    const shown = plain(await page.evaluate(() => document.body.innerText).catch(() => "")).replace(/\s+/g, " ");
    throw new Error(`${r.path} (${lang}) at ${page.url()}: ${e.message.split("\n")[0]}; on screen: ${shown.slice(0, 400)}`);
  }
  const text = plain(await page.evaluate(() => document.body.innerText));
  for (const notice of [L.noAccess, L.notFound]) assert.ok(!text.includes(notice), `${r.path} shows "${notice}"`);
  assert.deepEqual(await englishOn(page), [], `English on ${r.path} (${lang})`);
}

/** On the sign-in page, in the language chosen there. */
async function signIn(page, lang, who) {
  const L = TEXT[lang];
  await page.getByRole("radio", { name: lang.toUpperCase() }).click();
  // The form is drawn again in the new language once its dictionary has loaded: type after that.
  await page.getByLabel(L.password, { exact: true }).waitFor();
  await page.getByLabel("Email").fill(who.email);
  await page.getByLabel(L.password, { exact: true }).fill(who.password);
  await page.getByRole("button", { name: L.signIn, exact: true }).click();
}

async function signOut(page, lang) {
  await page.getByRole("button", { name: TEXT[lang].account }).click();
  await page.getByRole("menuitem", { name: TEXT[lang].signOut }).click();
  await page.waitForURL((u) => u.pathname === "/login");
}

/** From the list on screen, the first row's link, to the page of that row; its heading is the link's text. */
async function openFirstRow(page, lang, r) {
  const link = page.locator("main tbody a").first();
  const name = (await link.innerText()).trim();
  await link.click();
  const h1 = page.getByRole("heading", { level: 1, name });
  await arrived(page, lang, r, (await h1.innerText()).trim());
}

function walk(lang) {
  const L = TEXT[lang];
  return {
    name: `routes (${lang}): every screen is reached through the menus and links and shows its own heading and data`,
    long: true,
    async run({ page, server }) {
      await page.goto(server.url + "/login");
      await signIn(page, lang, FULL);
      await arrived(page, lang, route("/admin"));
      for (const r of ROUTES.filter((x) => x.path.startsWith("/admin"))) {
        if (r.row) await openFirstRow(page, lang, r);
        else {
          await menu(page).getByRole("link", { name: r.menu[lang], exact: true }).click();
          await arrived(page, lang, r);
        }
      }
      // The computer tills are a card of the settings (with devices.manage): a register without a computer offers pairing.
      await page.getByText("Kassa 2").waitFor();

      // The restaurant: the floor, a new tab on a free table, back to the floor and to the back office.
      await side(page).getByRole("link", { name: route("/floor").shortcut[lang] }).click();
      await arrived(page, lang, route("/floor"));
      await page.getByRole("button", { name: /^Stol 1\b/ }).click();
      await page.getByRole("dialog").getByRole("button", { name: L.openTab }).click();
      await arrived(page, lang, route("/floor/:orderId"));
      await page.getByRole("link", { name: L.hall, exact: true }).click();
      await arrived(page, lang, route("/floor"));
      await page.getByRole("link", { name: L.kitchen, exact: true }).click();
      await arrived(page, lang, route("/kitchen"));
      await page.getByRole("link", { name: L.hall, exact: true }).click();
      await arrived(page, lang, route("/floor"));
      await page.getByRole("link", { name: L.admin, exact: true }).click();
      await arrived(page, lang, route("/admin"));

      // The kitchen from the back office, and its queue board in a window of its own.
      await side(page).getByRole("link", { name: route("/kitchen").shortcut[lang] }).click();
      await arrived(page, lang, route("/kitchen"));
      const [board] = await Promise.all([
        page.context().waitForEvent("page"),
        page.getByRole("link", { name: L.display }).click(),
      ]);
      const boardErrors = [];
      board.on("pageerror", (e) => boardErrors.push(String(e)));
      await arrived(board, lang, route("/display"));
      await board.getByText("Markaz").waitFor();
      await board.close();
      assert.deepEqual(boardErrors, []);
      await page.getByRole("link", { name: L.hall, exact: true }).click();
      await page.getByRole("link", { name: L.admin, exact: true }).click();
      await arrived(page, lang, route("/admin"));

      // The till and back.
      await side(page).getByRole("link", { name: route("/pos").shortcut[lang] }).click();
      await arrived(page, lang, route("/pos"));
      await page.getByRole("link", { name: L.admin, exact: true }).click();
      await arrived(page, lang, route("/admin"));

      // A till's browser sign-in lands here with its link; the owner may pair it with a free register.
      await page.goto(server.url + CONNECT);
      await arrived(page, lang, route("/desktop/connect"));
      await page.getByRole("button", { name: L.approve }).waitFor();
      await page.goBack();
      await arrived(page, lang, route("/admin"));

      // A courier's first screen.
      await signOut(page, lang);
      await signIn(page, lang, COURIER);
      await arrived(page, lang, route("/courier"));
    },
  };
}

// ---- On a small till's screen: 1024×768, the smallest a shop's till has ----

const SMALL = { viewport: { width: 1024, height: 768 } };
// One word with no space, as a careless import or a scanner's garbage gives a server text.
const LONG_WORD = "Uzunnom".repeat(2858).slice(0, 20_000);

/**
 * What is wrong with the page's layout now: the page scrolls sideways; a
 * heading, a card, a primary button or a marked figure lies outside the window
 * or outside a box that clips it; something runs past its card; a text is cut
 * with an ellipsis although nothing on the page is long; a switch's knob sticks
 * out of its track; a word breaks inside its box (a badge, a table cell, a
 * button: "От/кр/ыт/а"), which no word of the shop's usual data may; a field's
 * placeholder is cut off; a table is wider than its card; the focused field's
 * ring is cut off by a box around it; a button is underlined like a link; a
 * screen's header takes two rows. `whole` lists
 * selectors that must be in sight on both axes (the till's total and pay button).
 *
 * The till's WebKit draws the same fonts some 3% wider than Chromium does: a table or a placeholder
 * that has less than 4% to spare here does not fit there.
 */
async function layoutFaults(page, { whole = [], cutAllowed = false } = {}) {
  return page.evaluate(({ whole, cutAllowed }) => {
    const W = innerWidth, H = innerHeight;
    const WIDER = 1.04;
    const faults = [];
    const label = (el) => (el.getAttribute("aria-label") || el.innerText || el.className || el.tagName).trim().replace(/\s+/g, " ").slice(0, 50);
    const shown = (el) => {
      const r = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      return r.width > 0 && r.height > 0 && style.visibility !== "hidden" && style.opacity !== "0";
    };
    const clips = (el) => getComputedStyle(el).overflowX !== "visible";
    /** Whether the element lies inside the window and inside every box that clips it, on one axis or both. */
    const inSight = (el, both) => {
      const r = el.getBoundingClientRect();
      const boxes = [{ left: 0, right: W, top: 0, bottom: H }];
      for (let a = el.parentElement; a && a !== document.body; a = a.parentElement) if (clips(a)) boxes.push(a.getBoundingClientRect());
      return boxes.every((b) => r.left >= b.left - 1 && r.right <= b.right + 1 && (!both || (r.top >= b.top - 1 && r.bottom <= b.bottom + 1)));
    };
    const wide = document.scrollingElement.scrollWidth;
    if (wide > W) faults.push(`the page scrolls sideways (${wide} px wide)`);
    for (const el of document.querySelectorAll("h1, h2, h3, [role=heading], .card, .btn-default")) {
      if (shown(el) && !inSight(el, false)) faults.push(`"${label(el)}" lies outside the window`);
    }
    for (const sel of whole) {
      const el = [...document.querySelectorAll(sel)].find(shown);
      if (!el) faults.push(`${sel} is not shown`);
      else if (!inSight(el, true)) faults.push(`"${label(el)}" is out of sight`);
    }
    for (const card of document.querySelectorAll(".card")) {
      const c = card.getBoundingClientRect();
      for (const el of card.querySelectorAll("*")) {
        if (!shown(el)) continue;
        let clipped = false;
        for (let a = el.parentElement; a && a !== card; a = a.parentElement) if (clips(a)) clipped = true;
        const r = el.getBoundingClientRect();
        if (!clipped && (r.right > c.right + 1 || r.left < c.left - 1)) faults.push(`"${label(el)}" runs past its card`);
      }
    }
    for (const sw of document.querySelectorAll("[role=switch]")) {
      const t = sw.getBoundingClientRect();
      for (const knob of sw.children) {
        const k = knob.getBoundingClientRect();
        if (shown(knob) && (k.left < t.left - 0.5 || k.right > t.right + 0.5)) faults.push(`the knob of "${label(sw)}" sticks out of its track`);
      }
    }
    if (!cutAllowed) {
      for (const el of document.querySelectorAll("body *")) {
        const s = getComputedStyle(el);
        if (s.textOverflow === "ellipsis" && shown(el) && el.scrollWidth > el.clientWidth + 1) faults.push(`"${label(el)}" is cut short`);
      }
      // Each word of the page's texts on one line: its letters' boxes all on one row. A line may
      // end after a hyphen or a slash, as the languages themselves break.
      const texts = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = texts.nextNode(); node; node = texts.nextNode()) {
        const box = node.parentElement;
        if (!box || !shown(box)) continue;
        for (const word of node.data.matchAll(/[^\s\-\u2010-\u2014/]+/g)) {
          if (word[0].length < 2) continue;
          const range = document.createRange();
          range.setStart(node, word.index);
          range.setEnd(node, word.index + word[0].length);
          const rows = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
          if (rows.size > 1) faults.push(`the word "${word[0]}" breaks inside "${label(box.closest(".badge, td, th, button, a, li, p, div") ?? box)}"`);
        }
      }
      for (const input of document.querySelectorAll("input[placeholder]")) {
        if (!shown(input) || input.value !== "") continue;
        const s = getComputedStyle(input);
        const ctx = document.createElement("canvas").getContext("2d");
        // Not s.font: the shorthand reads "" for a field with tabular figures (a money field).
        ctx.font = `${s.fontStyle} ${s.fontWeight} ${s.fontSize} ${s.fontFamily}`;
        const room = input.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
        if (ctx.measureText(input.placeholder).width * WIDER > room + 1) faults.push(`the placeholder "${input.placeholder}" is cut off`);
      }
      // A table of the shop's usual data fits its card; one holding an endless word may scroll inside it.
      for (const table of document.querySelectorAll("table")) {
        if (!shown(table)) continue;
        const room = table.parentElement.clientWidth;
        const width = table.style.width;
        table.style.width = "min-content";
        const narrowest = table.getBoundingClientRect().width;
        table.style.width = width;
        if (Math.max(narrowest * WIDER, table.getBoundingClientRect().width) > room + 1) {
          faults.push(`the table "${label(table.rows[0] ?? table)}" is wider than its card (${Math.round(narrowest)} px at its narrowest of ${room})`);
        }
      }
    }
    const focused = document.activeElement;
    if (focused && focused !== document.body && focused.matches(":focus-visible") && shown(focused)) {
      const s = getComputedStyle(focused);
      const ring = s.outlineStyle === "none" ? 0 : parseFloat(s.outlineWidth) + parseFloat(s.outlineOffset);
      const r = focused.getBoundingClientRect();
      for (let a = focused.parentElement; a && a !== document.body; a = a.parentElement) {
        const style = getComputedStyle(a);
        if (style.overflowX === "visible" && style.overflowY === "visible") continue;
        const b = a.getBoundingClientRect();
        const left = b.left + a.clientLeft, top = b.top + a.clientTop;
        if (r.left - ring < left - 0.5 || r.top - ring < top - 0.5 || r.right + ring > left + a.clientWidth + 0.5 || r.bottom + ring > top + a.clientHeight + 0.5) {
          faults.push(`the focus ring of "${label(focused)}" is cut off`);
          break;
        }
      }
    }
    for (const btn of document.querySelectorAll(".btn:not(.btn-link)")) {
      if (shown(btn) && getComputedStyle(btn).textDecorationLine.includes("underline")) faults.push(`the button "${label(btn)}" is underlined like a link`);
    }
    for (const header of document.querySelectorAll("header")) {
      const items = [...header.children].filter(shown).map((el) => el.getBoundingClientRect());
      if (items.length > 0 && items.some((r) => r.top >= items[0].bottom - 1)) faults.push(`the header "${label(header)}" takes two rows`);
    }
    return [...new Set(faults)];
  }, { whole, cutAllowed });
}

async function fits(page, what, options) {
  assert.deepEqual(await layoutFaults(page, options), [], `${what} at ${JSON.stringify(page.viewportSize())}`);
}

function smallScreen(lang) {
  return {
    name: `routes (${lang}) at 1024×768: no screen scrolls sideways, its headings, cards and primary buttons in the window`,
    long: true,
    browser: SMALL,
    async run({ page, server }) {
      // Long walks: a generous limit that only ends a hung run.
      page.setDefaultTimeout(30_000);
      await page.goto(server.url + "/login");
      await signIn(page, lang, FULL);
      await arrived(page, lang, route("/admin"));
      await fits(page, "/admin");
      for (const r of ROUTES.filter((x) => x.path.startsWith("/admin/"))) {
        if (r.row) await openFirstRow(page, lang, r);
        else {
          await menu(page).getByRole("link", { name: r.menu[lang], exact: true }).click();
          await arrived(page, lang, r);
        }
        await fits(page, r.path);
      }
      // A new product's form: the variant's fields with their placeholders, none marked wrong before anything is typed.
      await menu(page).getByRole("link", { name: route("/admin/products").menu[lang], exact: true }).click();
      // The header's link; a product of the list may bear the same name.
      await page.locator('a[href="/admin/products/new"]', { hasText: TEXT[lang].newProduct }).click();
      await page.getByRole("heading", { level: 1, name: TEXT[lang].newProduct }).waitFor();
      await page.getByLabel(TEXT[lang].cost, { exact: true }).waitFor();
      await fits(page, "/admin/products/new");
      assert.deepEqual(
        await page.locator("[aria-invalid=true]").evaluateAll((els) => els.map((el) => el.getAttribute("aria-label") || el.id)),
        [],
        "fields marked wrong before anything was typed",
      );
      await side(page).getByRole("link", { name: route("/floor").shortcut[lang] }).click();
      await arrived(page, lang, route("/floor"));
      await fits(page, "/floor");
      await page.getByRole("button", { name: /^Stol 1\b/ }).click();
      await page.getByRole("dialog").getByRole("button", { name: TEXT[lang].openTab }).click();
      await arrived(page, lang, route("/floor/:orderId"));
      await fits(page, "/floor/:orderId");
      for (const r of ["/kitchen", "/display", "/pos"].map(route)) {
        await page.goto(server.url + r.path);
        await arrived(page, lang, r);
        await fits(page, r.path);
      }
      // The owner's till with a shift open: every header tool and link on one row.
      await page.getByRole("button", { name: route("/pos").heading[lang], exact: true }).click();
      await page.getByRole("button", { name: /^(Smena|Смена) № \d+$/ }).waitFor();
      await fits(page, "/pos with a shift open");
      await page.goto(server.url + CONNECT);
      await arrived(page, lang, route("/desktop/connect"));
      await fits(page, "/desktop/connect");
      await page.goto(server.url + "/admin");
      await arrived(page, lang, route("/admin"));
      await signOut(page, lang);
      await fits(page, "/login");
      await signIn(page, lang, COURIER);
      await arrived(page, lang, route("/courier"));
      await fits(page, "/courier");
    },
  };
}

const CART_LINES = 30;
const extraProducts = (catalog, n) => {
  for (let i = 1; i <= n; i++) {
    const k = String(i).padStart(2, "0");
    catalog.products.push({
      id: `p-q${k}`, name: `Qator ${k}`, description: "", category_id: "c-misc", kind: "goods", unit: "pcs",
      allow_fractional: false, track_stock: false, is_active: true, vat_bp: 0, modifier_group_ids: [],
      variants: [{ id: `v-q${k}`, name: "", price_amount: 150_000, barcode: `29100000000${k}`, sku: null, available_qty: 0,
        cost_amount: null, is_active: true, spic_code: null, package_code: null }],
    });
  }
};
// The codes of thirty products of the fake catalog that go to the cart without a dialog.
const CODES = [
  ...Array.from({ length: 20 }, (_, i) => `29000000000${String(i + 1).padStart(2, "0")}`),
  ...Array.from({ length: 10 }, (_, i) => `29100000000${String(i + 1).padStart(2, "0")}`),
];
const PAY = { uz: "To'lov (F4)", ru: "Оплата (F4)" };
const CART = { uz: "Savat", ru: "Корзина" };
const SEARCH = { uz: "Mahsulot qidirish", ru: "Поиск товара" };

const payHeight = (page) => page.locator(".cart-pay").evaluate((el) => el.getBoundingClientRect().height);

/**
 * The cart panel's total and pay button in sight, the pay button as tall as with an empty cart
 * (`payAtStart`), and the named line in sight inside the cart.
 */
async function cartInSight(page, lang, what, line, payAtStart) {
  await fits(page, what, { whole: [".cart-total", ".cart-pay"] });
  assert.equal(await payHeight(page), payAtStart, `the pay button's height: ${what} (${lang})`);
  const seen = await page.evaluate((name) => {
    const el = [...document.querySelectorAll("li")].find((li) => li.innerText.startsWith(name));
    if (!el) return "no line " + name;
    const r = el.getBoundingClientRect();
    for (let a = el.parentElement; a; a = a.parentElement) {
      if (getComputedStyle(a).overflowY === "visible") continue;
      const b = a.getBoundingClientRect();
      if (r.top < b.top - 1 || r.bottom > b.bottom + 1) return `line ${name} hidden in its list`;
    }
    return r.top >= 0 && r.bottom <= innerHeight ? "ok" : `line ${name} outside the window`;
  }, line);
  assert.equal(seen, "ok", `${what} (${lang})`);
}

function longCart(lang) {
  return {
    name: `the till (${lang}) at 1024×768: thirty cart lines scroll, the total and the full-height pay button stay in sight, a changed line comes into view`,
    browser: SMALL,
    async run({ page, server }) {
      // Long walks: a generous limit that only ends a hung run.
      page.setDefaultTimeout(30_000);
      extraProducts(server.state.catalog, 10);
      await page.goto(server.url + "/login");
      await signIn(page, lang, { email: "kassir@nonvoy.uz", password: "kassir-parol-1" });
      await page.getByRole("button", { name: PAY[lang] }).waitFor();
      const payAtStart = await payHeight(page);
      const search = page.getByLabel(SEARCH[lang], { exact: true });
      for (const [i, code] of CODES.entries()) {
        await search.fill(code);
        await search.press("Enter");
        await page.getByRole("heading", { name: `${CART[lang]} · ${i + 1}`, exact: true }).waitFor();
      }
      await cartInSight(page, lang, "the till after thirty lines", "Qator 10", payAtStart);
      // The first line, far up the list, takes one more by its code: it is brought into view.
      await search.fill(CODES[0]);
      await search.press("Enter");
      await page.locator("li", { hasText: "Mahsulot 01" }).getByRole("button", { name: "2", exact: true }).waitFor();
      await cartInSight(page, lang, "the till after the first line grew", "Mahsulot 01", payAtStart);
      await page.keyboard.press("F4");
      await page.getByRole("dialog").waitFor();
      await fits(page, "the payment dialog");
    },
  };
}

const offlineItems = Array.from({ length: CART_LINES }, (_, i) => {
  const k = String(i + 1).padStart(2, "0");
  return {
    variant_id: `v-q${k}`, product_id: `p-q${k}`, product_name: `Qator ${k}`, variant_name: "", sku: null, barcode: `29100000000${k}`,
    unit: "pcs", price_amount: 150_000, allow_fractional: false, track_stock: false, quota_left: null,
  };
});

function longOfflineCart(lang) {
  return {
    name: `the offline till (${lang}) at 1024×768: thirty cart lines scroll with the total and the full-height pay button in sight`,
    browser: SMALL,
    async run({ page, server }) {
      // Long walks: a generous limit that only ends a hung run.
      page.setDefaultTimeout(30_000);
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: shellStatus({ paired: true, device, signed_in: true,
            grant: { grant_id: "g-1", state: "active", shift_id: "sh-1", offline_until_ms: Date.now() + 30 * 3_600_000 } }) },
          cached_me: { ok: cashierMe }, api_fetch: { err: { code: "network_error", message: "Server bilan aloqa yo'q" } },
          offline_catalog: { ok: offlineItems }, printers_list: { ok: { printers: [], settings: null } },
        },
      });
      await page.addInitScript((l) => localStorage.setItem("pelvarok.lang", l), lang);
      await page.goto(server.url + "/pos");
      const search = page.getByLabel(SEARCH[lang], { exact: true });
      await search.waitFor();
      const payAtStart = await payHeight(page);
      for (const [i, item] of offlineItems.entries()) {
        await search.fill(item.barcode);
        await search.press("Enter");
        await page.getByRole("heading", { name: `${CART[lang]} · ${i + 1}`, exact: true }).waitFor();
      }
      await cartInSight(page, lang, "the offline till after thirty lines", "Qator 30", payAtStart);
      await search.fill(offlineItems[0].barcode);
      await search.press("Enter");
      await cartInSight(page, lang, "the offline till after the first line grew", "Qator 01", payAtStart);
    },
  };
}

/** A server text of one 20,000-character word, in the places a user meets it. */
function longWords(lang) {
  return {
    name: `a server text of one very long word (${lang}) wraps or is cut inside its box and never widens a screen`,
    browser: SMALL,
    async run({ page, server }) {
      // Long walks: a generous limit that only ends a hung run.
      page.setDefaultTimeout(30_000);
      const non = server.state.catalog.products.find((p) => p.id === "p-non");
      non.name = LONG_WORD;
      for (const o of server.state.sales.orders) for (const l of o.items) l.product_name = LONG_WORD;
      server.state.customers.find((c) => c.id === "c-1").name = LONG_WORD;
      await page.goto(server.url + "/login");
      await signIn(page, lang, FULL);
      await arrived(page, lang, route("/admin"));
      for (const address of ["/admin/products", "/admin/products/p-non", "/admin/sales/o-1", "/admin/customers", "/admin/customers/c-1"]) {
        await page.goto(server.url + address);
        await page.getByRole("heading", { level: 1 }).first().waitFor();
        await page.waitForFunction((t) => !document.body.innerText.includes(t), TEXT[lang].loading);
        await page.waitForFunction(() => document.body.innerText.includes("Uzunnom")).catch(() => {
          throw new Error(`no long word on ${address}`);
        });
        await fits(page, address, { cutAllowed: true });
      }
    },
  };
}

/** The full user's session with one permission or module taken away. */
function without(server, full, { permission, module }) {
  server.state.users[FULL.email].me = {
    ...full,
    permissions: full.permissions.filter((p) => p !== permission),
    modules: full.modules.filter((m) => m !== module),
  };
}

function refusals(lang) {
  const L = TEXT[lang];
  return {
    name: `routes (${lang}): a screen opens with just what it needs; without it there is no link to it and its address is refused`,
    long: true,
    async run({ page, server }) {
      await page.goto(server.url + "/login");
      await signIn(page, lang, FULL);
      await arrived(page, lang, route("/admin"));
      const full = server.state.users[FULL.email].me;
      for (const r of ROUTES.filter((x) => x.path.startsWith("/admin/"))) {
        const address = server.url + (r.address ?? r.path);
        // Its own permission (and module) is enough for the guard; the screen's data may need more of the server.
        server.state.users[FULL.email].me = { ...full, permissions: [r.guard], modules: r.module ? [r.module] : [] };
        await page.goto(address);
        await menu(page).getByRole("link", { name: r.menu[lang], exact: true }).waitFor();
        const guardOnly = { ...r, shows: undefined };
        if (r.heading) await arrived(page, lang, guardOnly);
        else await arrived(page, lang, guardOnly, (await page.getByRole("heading", { level: 1 }).first().innerText()).trim());

        for (const away of r.module ? [{ permission: r.guard }, { module: r.module }] : [{ permission: r.guard }]) {
          without(server, full, away);
          await page.goto(address);
          await page.getByRole("heading", { name: L.noAccess }).waitFor();
          const what = `${r.path} without ${JSON.stringify(away)}`;
          assert.equal(await menu(page).getByRole("link", { name: r.menu[lang], exact: true }).count(), 0, `menu link of ${what}`);
          assert.deepEqual(await englishOn(page), [], `English on ${what}`);
          await page.getByRole("link", { name: L.toHome }).waitFor();
        }
      }

      // The dashboard's place goes to the orders board, or without it to the sales list.
      without(server, full, { permission: "reports.read" });
      await page.goto(server.url + "/admin");
      await arrived(page, lang, route("/admin/orders"));
      assert.equal(await menu(page).getByRole("link", { name: route("/admin").menu[lang], exact: true }).count(), 0);
      server.state.users[FULL.email].me.permissions = full.permissions.filter((p) => !["reports.read", "orders.manage"].includes(p));
      await page.goto(server.url + "/admin");
      await arrived(page, lang, route("/admin/sales"));
      // Without either, a storekeeper starts on the first screen of their menu, not on the courier's.
      server.state.users[FULL.email].me = { ...full, permissions: ["catalog.read", "inventory.read"] };
      await page.goto(server.url + "/");
      await arrived(page, lang, route("/admin/products"));
      await menu(page).getByRole("link", { name: route("/admin/inventory").menu[lang], exact: true }).click();
      await arrived(page, lang, route("/admin/inventory"));

      // The shortcuts to the other screens follow their permission and the restaurant module.
      for (const [away, gone] of [
        [{ permission: "orders.read" }, ["/floor"]],
        [{ permission: "kitchen.manage" }, ["/kitchen"]],
        [{ permission: "pos.sell" }, ["/pos"]],
        [{ module: "restaurant" }, ["/floor", "/kitchen"]],
      ]) {
        without(server, full, away);
        await page.goto(server.url + "/admin/products");
        await arrived(page, lang, route("/admin/products"));
        for (const r of ROUTES.filter((x) => x.shortcut)) {
          const count = await side(page).getByRole("link", { name: r.shortcut[lang], exact: true }).count();
          assert.equal(count, gone.includes(r.path) ? 0 : 1, `shortcut to ${r.path} without ${JSON.stringify(away)}`);
        }
      }
      // Nor does the floor offer the kitchen to a user who does not manage it.
      without(server, full, { permission: "kitchen.manage" });
      await page.goto(server.url + "/floor");
      await arrived(page, lang, route("/floor"));
      assert.equal(await page.getByRole("link", { name: L.kitchen, exact: true }).count(), 0);
    },
  };
}

export default [
  walk("uz"),
  walk("ru"),
  smallScreen("uz"),
  smallScreen("ru"),
  longCart("uz"),
  longCart("ru"),
  longOfflineCart("uz"),
  longOfflineCart("ru"),
  longWords("uz"),
  longWords("ru"),
  refusals("uz"),
  refusals("ru"),
  {
    name: "routes: signed out, every screen's address leads to the sign-in page and back to it after signing in",
    long: true,
    async run({ page, server }) {
      for (const r of ROUTES.filter((x) => x.guard !== "none")) {
        const address = r.address ?? r.path;
        await page.goto(server.url + address);
        await page.waitForURL((u) => u.pathname === "/login");
        assert.equal(new URL(page.url()).searchParams.get("next"), address, r.path);
        await page.getByRole("button", { name: "Kirish", exact: true }).waitFor();
      }
      // The last one, the courier's screen, opens once its user signs in.
      await signIn(page, "uz", COURIER);
      await arrived(page, "uz", route("/courier"));
      await page.goto(server.url + "/nowhere/at-all");
      await page.getByRole("heading", { name: "Sahifa topilmadi" }).waitFor();
      await page.getByRole("link", { name: "Bosh sahifaga" }).click();
      await arrived(page, "uz", route("/courier"));
    },
  },
];
