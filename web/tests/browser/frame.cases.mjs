// Browser cases of the page's frame as a new cashier meets it: the sign-in
// faces inside the till (a fake shell interface injected before the page's
// scripts), language changes, the update dialog and what a failing route or
// screen download shows. (The clock sign-out is among the sign-out cases of
// desktop.cases.mjs.)
import assert from "node:assert/strict";
import { fakeShell } from "./harness.mjs";
import { device, status, waitFor } from "./till-fixtures.mjs";

const shopRecord = {
  ok: { status: 200, content_type: "application/json", body: JSON.stringify({ name: "Nonvoy do'koni", business_type: "retail" }) },
};
const down = { err: { code: "network_error", message: "Server bilan aloqa yo'q" } };

const setAnswer = (page, cmd, answer) =>
  page.evaluate(([c, a]) => {
    window.__fakeShell.answers[c] = a;
  }, [cmd, answer]);

export default [
  {
    name: "a paired till whose shop is down offers the way back and a retry on the shop notice",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: { desktop_status: { ok: status({ paired: true, device }) }, api_fetch: down },
      });
      await page.goto(server.url + "/login");
      await page.getByRole("heading", { name: "Nonvoy do'koni" }).waitFor();
      await page.getByText("Boshqa usullar").click();
      await page.getByRole("button", { name: "Email va parol bilan kirish" }).click();
      await page.getByRole("heading", { name: "Do'kon topilmadi" }).waitFor();
      await page.getByRole("button", { name: "Orqaga" }).click();
      await page.getByRole("button", { name: "Brauzer orqali kirish" }).waitFor();

      await page.getByText("Boshqa usullar").click();
      await page.getByRole("button", { name: "Email va parol bilan kirish" }).click();
      await page.getByRole("heading", { name: "Do'kon topilmadi" }).waitFor();
      await setAnswer(page, "api_fetch", shopRecord);
      await page.getByRole("button", { name: "Qayta urinish" }).click();
      await page.getByText("Do'kon · Pelvarok").waitFor();
      await page.getByRole("button", { name: "Kirish" }).waitFor();
      const asked = (await page.evaluate(() => window.__fakeShell.calls)).filter((c) => c.cmd === "api_fetch");
      assert.ok(asked.every((c) => c.args.path === "/api/v1/public/tenant"), "only the shop record was asked for");
      assert.equal(server.requests("GET", "/api/v1/public/tenant").length, 0, "inside the till it goes through the core");
    },
  },
  {
    name: "a language change keeps the password face and the typed e-mail",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: { desktop_status: { ok: status({ paired: true, device }) }, api_fetch: shopRecord },
      });
      await page.goto(server.url + "/login");
      await page.getByText("Boshqa usullar").click();
      await page.getByRole("button", { name: "Email va parol bilan kirish" }).click();
      await page.getByLabel("Email").fill("kassir@nonvoy.uz");
      await page.getByRole("radio", { name: "RU" }).click();
      await page.getByRole("button", { name: "Войти", exact: true }).waitFor();
      assert.equal(await page.getByLabel("Email").inputValue(), "kassir@nonvoy.uz");
      assert.equal(await page.getByRole("button", { name: "Войти через браузер" }).count(), 0);
    },
  },
  {
    name: "a language change keeps an open pairing form and what was typed in it",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, { answers: { desktop_status: { ok: status() } } });
      await page.goto(server.url + "/login");
      await page.getByText("Boshqa usullar").click();
      await page.getByRole("button", { name: "Kod bilan ulash" }).click();
      await page.getByLabel("Ulash kodi").fill("abcd-1234");
      await page.getByRole("radio", { name: "RU" }).click();
      await page.getByRole("heading", { name: "Подключить компьютер к кассе" }).waitFor();
      assert.equal(await page.getByLabel("Код подключения").inputValue(), "ABCD-1234");
      assert.equal(await page.getByLabel("Название компьютера").inputValue(), "Кассовый компьютер");
    },
  },
  {
    name: "in Russian a refusal of the core reads as the server's would",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: status({ paired: true, device }) },
          api_fetch: shopRecord,
          device_sign_in: { err: { code: "invalid_credentials", message: "Email yoki parol noto'g'ri" } },
        },
      });
      await page.addInitScript(() => localStorage.setItem("pelvarok.lang", "ru"));
      await page.goto(server.url + "/login");
      await page.getByText("Другие способы").click();
      await page.getByRole("button", { name: "Войти по email и паролю" }).click();
      await page.getByRole("button", { name: "Войти", exact: true }).click();
      await page.getByText("Заполните это поле").waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.id), "login-email");
      await page.getByLabel("Email").fill("kassir@nonvoy.uz");
      await page.getByLabel("Пароль", { exact: true }).fill("xato-parol");
      await page.getByRole("button", { name: "Войти", exact: true }).click();
      await page.getByRole("alert").filter({ hasText: "Неверный email или пароль" }).waitFor();
      assert.equal(await page.getByText("Email yoki parol noto'g'ri").count(), 0);
    },
  },
  {
    name: "the update dialog keeps the keyboard inside it",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: status() },
          update_status: {
            ok: {
              enabled: true, current_version: "0.2.2",
              available: { version: "0.3.0", notes: "Tezroq kassa", pub_date: null, download_page: "https://pelvarok.uz/zaviv" },
              required_by_server: true, checked_at_ms: 1, phase: "idle", downloaded: 0, total: null, error: null,
            },
          },
        },
      });
      await page.goto(server.url + "/login");
      const dialog = page.getByRole("alertdialog", { name: "Yangi versiya: 0.3.0" });
      await dialog.waitFor();
      await waitFor(
        () => page.evaluate(() => document.activeElement?.textContent === "Yangilash"),
        "the focus on the install button",
      );
      const inside = () =>
        page.evaluate(() => document.querySelector('[role="alertdialog"]').contains(document.activeElement));
      for (let i = 0; i < 6; i++) {
        await page.keyboard.press(i % 2 ? "Shift+Tab" : "Tab");
        assert.equal(await inside(), true, `focus left the dialog after ${i + 1} presses`);
      }
      for (let i = 0; i < 4; i++) await page.keyboard.press("Tab");
      assert.equal(await inside(), true);
      await page.keyboard.press("Escape");
      await page.mouse.click(5, 5);
      await dialog.waitFor();
      assert.equal(await dialog.getByRole("button", { name: "Yopish" }).count(), 0);
      assert.equal(await page.getByRole("button", { name: "Brauzer orqali kirish" }).count(), 0, "the page behind is hidden");
    },
  },
  {
    name: "a crash in the frame shows a sentence and a reload button, and is logged",
    async run({ page, server }) {
      const logged = [];
      page.on("console", (m) => m.type() === "error" && logged.push(m.text()));
      server.fault("GET", "/api/v1/me", 200, {});
      await page.goto(server.url + "/");
      await page.getByText("Sahifada xatolik yuz berdi. Sahifani qayta yuklang.").waitFor();
      assert.equal(await page.getByText("Unexpected Application Error!").count(), 0);
      assert.ok(logged.some((t) => t.includes("TypeError")), "the error reaches the console: " + logged.join(" | "));
      server.state.faults.clear();
      await page.getByRole("button", { name: "Qayta yuklash" }).click();
      await page.waitForURL((u) => u.pathname === "/login");
      await page.getByRole("button", { name: "Kirish" }).waitFor();
    },
  },
  {
    name: "a screen whose code fails to download says so and loads on retry",
    async run({ page, server }) {
      await page.goto(server.url + "/login");
      await page.getByLabel("Email").fill("kassir@nonvoy.uz");
      await page.getByLabel("Parol", { exact: true }).fill("kassir-parol-1");
      await page.route(/\/assets\/PosPage-[^/]+\.js$/, (route) => route.abort("connectionreset"));
      await page.getByRole("button", { name: "Kirish" }).click();
      await page.getByText("Sahifani yuklab bo'lmadi. Aloqani tekshirib, qayta urining.").waitFor();
      assert.equal(await page.getByText("Yuklanmoqda…").count(), 0);
      await page.unroute(/\/assets\/PosPage-[^/]+\.js$/);
      await page.getByRole("button", { name: "Qayta urinish" }).click();
      await page.getByRole("heading", { name: "Savat" }).waitFor();
    },
  },
];
