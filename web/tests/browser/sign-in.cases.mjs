// Browser cases of the sign-in page, guards and languages in an ordinary browser.
import assert from "node:assert/strict";

async function signIn(page, email, password) {
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Parol", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Kirish" }).click();
}

async function path(page) {
  const u = new URL(page.url());
  return u.pathname + u.search;
}

export default [
  {
    name: "password sign-in lands each user on the first screen of their role",
    async run({ page, server }) {
      for (const [email, password, home, heading] of [
        ["owner@nonvoy.uz", "owner-parol-1", "/admin", "Bosh sahifa"],
        ["kassir@nonvoy.uz", "kassir-parol-1", "/pos", "Savat"],
      ]) {
        await page.context().clearCookies();
        await page.goto(server.url + "/login");
        await page.getByText("Nonvoy do'koni").waitFor();
        await page.getByText("Do'kon · Pelvarok").waitFor();
        await signIn(page, email, password);
        await page.getByRole("heading", { name: heading }).waitFor();
        assert.equal(await path(page), home);
      }
      const logins = server.requests("POST", "/api/v1/auth/login");
      assert.equal(logins.length, 2);
      assert.deepEqual(Object.keys(logins[0].body).sort(), ["email", "password"]);
      assert.equal(logins[0].body.email, "owner@nonvoy.uz");
      assert.equal(logins[0].headers["content-type"], "application/json");
      assert.ok(logins[0].headers["x-csrf-token"], "login carries the pre-session CSRF token");
    },
  },
  {
    name: "a guarded address sends to /login?next=… and back after sign-in",
    async run({ page, server }) {
      await page.goto(server.url + "/pos?x=1");
      await page.waitForURL((u) => u.pathname === "/login");
      assert.equal(await path(page), "/login?next=%2Fpos%3Fx%3D1");
      await signIn(page, "kassir@nonvoy.uz", "kassir-parol-1");
      await page.waitForURL((u) => u.pathname === "/pos");
      assert.equal(await path(page), "/pos?x=1");
    },
  },
  {
    name: "a next address of another site is ignored in favour of the home screen",
    async run({ page, server }) {
      for (const next of ["//evil.example/x", "/\\evil.example", "https://evil.example/"]) {
        await page.context().clearCookies();
        await page.goto(server.url + "/login?next=" + encodeURIComponent(next));
        await signIn(page, "kassir@nonvoy.uz", "kassir-parol-1");
        await page.getByRole("heading", { name: "Savat" }).waitFor();
        assert.equal(new URL(page.url()).origin, server.url);
        assert.equal(await path(page), "/pos");
      }
    },
  },
  {
    name: "a temporary password forces a new one before anything else",
    async run({ page, server }) {
      await page.goto(server.url + "/login");
      await signIn(page, "yangi@nonvoy.uz", "vaqtinchalik-1");
      const dialog = page.getByRole("dialog", { name: "Yangi parol o'rnating" });
      await dialog.waitFor();
      await dialog.getByText("Siz vaqtinchalik parol bilan kirdingiz. Davom etish uchun o'zingizning parolingizni tanlang.").waitFor();
      assert.equal(await dialog.getByRole("button", { name: "Yopish", exact: true }).count(), 0);
      await page.keyboard.press("Escape");
      await dialog.waitFor();
      assert.equal(await page.getByRole("heading", { name: "Savat" }).count(), 0);

      const save = dialog.getByRole("button", { name: "Saqlash" });
      await dialog.getByLabel("Vaqtinchalik parol").fill("vaqtinchalik-1");
      await dialog.getByLabel("Yangi parol (kamida 10 belgi)").fill("yangi-parol-12");
      await dialog.getByLabel("Yangi parolni takrorlang").fill("yangi-parol-1");
      await dialog.getByText("Parollar bir xil emas").waitFor();
      assert.equal(await save.isDisabled(), true);
      await dialog.getByLabel("Yangi parolni takrorlang").fill("yangi-parol-12");
      assert.equal(await dialog.getByText("Parollar bir xil emas").count(), 0);
      await save.click();
      await page.getByText("Parol almashtirildi. Boshqa qurilmalardagi sessiyalar tugatildi.").waitFor();
      await page.getByRole("heading", { name: "Savat" }).waitFor();
      assert.equal(await dialog.count(), 0);
      const change = server.requests("POST", "/api/v1/auth/change-password");
      assert.equal(change.length, 1);
      assert.deepEqual(Object.keys(change[0].body).sort(), ["current_password", "new_password"]);
      assert.ok(change[0].body.current_password === "vaqtinchalik-1" && change[0].body.new_password === "yangi-parol-12");
      assert.ok(change[0].headers["x-csrf-token"], "the change carries the session's CSRF token");
    },
  },
  {
    name: "a wrong temporary password shows the server's message under the fields",
    async run({ page, server }) {
      await page.goto(server.url + "/login");
      await signIn(page, "yangi@nonvoy.uz", "vaqtinchalik-1");
      const dialog = page.getByRole("dialog", { name: "Yangi parol o'rnating" });
      await dialog.getByLabel("Vaqtinchalik parol").fill("notogri-parol");
      await dialog.getByLabel("Yangi parol (kamida 10 belgi)").fill("yangi-parol-12");
      await dialog.getByLabel("Yangi parolni takrorlang").fill("yangi-parol-12");
      await dialog.getByRole("button", { name: "Saqlash" }).click();
      await dialog.getByRole("alert").filter({ hasText: "Joriy parol noto'g'ri" }).waitFor();
      assert.equal(server.state.users["yangi@nonvoy.uz"].me.must_change_password, true);
    },
  },
  {
    name: "the language switch changes every text and survives a reload",
    async run({ page, server }) {
      await page.goto(server.url + "/login");
      await page.getByRole("button", { name: "Kirish" }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.lang), "uz");
      await page.getByRole("radio", { name: "RU" }).click();
      await page.getByRole("button", { name: "Войти" }).waitFor();
      assert.equal(await page.getByText("Магазин · Pelvarok").count(), 1);
      assert.equal(await page.evaluate(() => localStorage.getItem("pelvarok.lang")), "ru");
      assert.equal(await page.evaluate(() => document.documentElement.lang), "ru");
      await page.reload();
      await page.getByRole("button", { name: "Войти" }).waitFor();
      await page.getByRole("radio", { name: "UZ" }).click();
      await page.getByRole("button", { name: "Kirish" }).waitFor();
      await page.reload();
      await page.getByRole("button", { name: "Kirish" }).waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("pelvarok.lang")), "uz");
    },
  },
  {
    name: "a server error shows the server's Uzbek text, and in Russian the table's text",
    async run({ page, server }) {
      await page.goto(server.url + "/login");
      await signIn(page, "owner@nonvoy.uz", "notogri");
      await page.getByRole("alert").filter({ hasText: "Email yoki parol noto'g'ri" }).waitFor();
      await page.getByRole("radio", { name: "RU" }).click();
      await page.getByRole("button", { name: "Войти" }).waitFor();
      await page.getByLabel("Email").fill("owner@nonvoy.uz");
      await page.getByLabel("Пароль", { exact: true }).fill("notogri");
      await page.getByRole("button", { name: "Войти" }).click();
      await page.getByRole("alert").filter({ hasText: "Неверный email или пароль" }).waitFor();
      server.fault("POST", "/api/v1/auth/login", 429, { error: { code: "brand_new_limit", message: "Juda ko'p urinish" } });
      await page.getByRole("button", { name: "Войти" }).click();
      await page.getByRole("alert").filter({ hasText: "Juda ko'p urinish" }).waitFor();
      server.fault("POST", "/api/v1/auth/login", 502, "<html>bad gateway</html>");
      await page.getByRole("button", { name: "Войти" }).click();
      await page.getByRole("alert").filter({ hasText: "Непредвиденная ошибка" }).waitFor();
      server.fault("POST", "/api/v1/auth/login", 0, null);
      await page.getByRole("button", { name: "Войти" }).click();
      await page.getByRole("alert").filter({ hasText: "Нет связи с сервером. Проверьте интернет" }).waitFor();
    },
  },
  {
    name: "a 401 from the server signs the user out",
    async run({ page, server }) {
      await page.goto(server.url + "/login");
      await signIn(page, "kassir@nonvoy.uz", "kassir-parol-1");
      await page.getByRole("heading", { name: "Savat" }).waitFor();
      server.state.sessions.clear();
      await page.reload();
      await page.waitForURL((u) => u.pathname === "/login");
      assert.equal(await path(page), "/login?next=%2Fpos");
      await page.getByRole("button", { name: "Kirish" }).waitFor();
    },
  },
  {
    name: "a server that cannot be reached shows the server-down text instead of the screen",
    async run({ page, server }) {
      server.fault("GET", "/api/v1/me", 0, null);
      await page.goto(server.url + "/pos");
      await page.getByText("Server bilan aloqa yo'q. Sahifani yangilang.").waitFor({ timeout: 60_000 });
      assert.equal(await page.getByRole("heading", { name: "Savat" }).count(), 0);
    },
  },
  {
    name: "a shop that does not exist at this address shows the notice",
    async run({ page, server }) {
      server.fault("GET", "/api/v1/public/tenant", 404, { error: { code: "not_found", message: "Topilmadi" } });
      await page.goto(server.url + "/login");
      await page.getByText("Do'kon topilmadi").waitFor();
      await page.getByText("Manzilni tekshiring: har bir do'kon o'z subdomenida ochiladi.").waitFor();
      assert.equal(server.requests("GET", "/api/v1/public/tenant").length, 1, "the shop record is read once");
    },
  },
  {
    name: "permission guards, the admin index and the not-found page",
    async run({ page, server }) {
      await page.goto(server.url + "/login");
      await signIn(page, "menejer@nonvoy.uz", "menejer-parol-1");
      await page.getByRole("heading", { name: "Bosh sahifa" }).waitFor();
      await page.goto(server.url + "/admin/customers");
      await page.getByText("Bu sahifa sizning rolingizga ochilmagan").waitFor();
      await page.getByText("Kerak bo'lsa, do'kon egasidan ruxsat so'rang.").waitFor();
      await page.goto(server.url + "/no/such/page");
      await page.getByText("Sahifa topilmadi").waitFor();
      await page.getByRole("link", { name: "Bosh sahifaga" }).click();
      await page.waitForURL((u) => u.pathname === "/admin");
    },
  },
  {
    name: "signing out from the account menu ends the session and reloads the sign-in page",
    async run({ page, server }) {
      await page.goto(server.url + "/login");
      await signIn(page, "kassir@nonvoy.uz", "kassir-parol-1");
      await page.getByRole("heading", { name: "Savat" }).waitFor();
      await page.getByRole("button", { name: "Akkaunt" }).click();
      await page.getByRole("menuitem", { name: "Chiqish" }).click();
      await page.waitForURL((u) => u.pathname === "/login");
      await page.getByRole("button", { name: "Kirish" }).waitFor();
      assert.equal(server.requests("POST", "/api/v1/auth/logout").length, 1);
      assert.equal(server.state.sessions.size, 0);
    },
  },
];
