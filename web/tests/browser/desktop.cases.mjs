// Browser cases of the till's side (a fake shell interface injected before the
// page's scripts) and of the browser page that approves a till's sign-in.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { fakeShell } from "./harness.mjs";
import { device, me, status, waitFor } from "./till-fixtures.mjs";

// The till's header asks for the printers.
const noPrinters = { printers: [], settings: { printer: null, width_mm: 80, cut: true, open_drawer: false, auto_print: false } };

const calls = (page) => page.evaluate(() => window.__fakeShell.calls);

/** A stand-in for the till's loopback listener. */
async function loopbackListener() {
  const hits = [];
  const srv = createServer((req, res) => {
    // The browser asks the page's origin for its icon too, which the till does not answer.
    if (req.url.startsWith("/callback")) hits.push(req.url);
    res.writeHead(200, { "content-type": "text/plain" });
    res.end("ok");
  });
  await new Promise((r) => srv.listen(0, "127.0.0.1", r));
  return {
    port: srv.address().port,
    hits,
    close: () => {
      srv.closeAllConnections();
      return new Promise((r) => srv.close(r));
    },
  };
}

const leaseText =
  "Internetga 7 kundan ortiq ulanilmadi. Davom etish uchun qayta kiring — kutilayotgan savdolar saqlangan va kirgandan keyin yuboriladi.";
const clockText =
  "Kompyuter soati orqaga surilgan. Sana va vaqtni to'g'rilab, qayta kiring — kutilayotgan savdolar saqlangan.";

// A sync pass that signs the till out, by the state its grant was left in.
const signOutCases = [
  ["an expired grant", "expired", "lease", leaseText, clockText],
  ["a clock put back", "clock_rollback", "clock", clockText, leaseText],
].map(([why, state, reason, text, notText]) => ({
  name: `a sync pass that signs out for ${why} sends the till to /login?reason=${reason} with its own text`,
  async run({ page, server }) {
    await page.addInitScript(fakeShell, {
      answers: {
        desktop_status: {
          ok: status({ paired: true, device, grant: { grant_id: "g-1", state, shift_id: "s-1", offline_until_ms: 1 } }),
        },
        cached_me: { ok: me },
        printers_list: { ok: noPrinters },
        api_fetch: { ok: { status: 200, content_type: "application/json", body: JSON.stringify(me) } },
        update_status: { ok: null },
      },
    });
    await page.goto(server.url + "/pos");
    await page.getByText("Nonvoy do'koni · Malika").waitFor();
    await waitFor(() => page.evaluate(() => window.__fakeShell.listeners("desktop://sync") === 1), "the sync listener");
    await page.evaluate(() =>
      window.__fakeShell.emit("desktop://sync", {
        online: true, sent: 0, synced: 0, conflicts: 0, grant_renewed: false, signed_out: true,
        update_required: false, error: null,
      }),
    );
    await page.waitForURL((u) => u.pathname === "/login" && u.search === `?reason=${reason}`);
    await page.getByText(text).waitFor();
    assert.equal(await page.getByText(notText).count(), 0);
  },
}));

export default [
  {
    name: "the pairing form sends the three fields trimmed, the code in capitals",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: status() },
          device_pair: { ok: device },
        },
      });
      await page.goto(server.url + "/login");
      await page.getByRole("heading", { name: "Pelvarok Zaviv" }).waitFor();
      assert.equal(server.requests("POST", "/api/v1/auth/login").length, 0);
      await page.getByText("Boshqa usullar").click();
      await page.getByRole("button", { name: "Kod bilan ulash" }).click();
      await page.getByRole("heading", { name: "Kompyuterni kassaga ulash" }).waitFor();
      const pair = page.getByRole("button", { name: "Ulash", exact: true });
      assert.equal(await page.getByLabel("Do'kon manzili").inputValue(), "https://");
      assert.equal(await page.getByLabel("Kompyuter nomi").inputValue(), "Zaviv kompyuteri");
      assert.equal(await pair.isDisabled(), true, "a blank code keeps the button disabled");
      await page.getByLabel("Do'kon manzili").fill("  https://dokon.pelvarok.uz/  ");
      await page.getByLabel("Ulash kodi").fill(" abcd-1234 ");
      assert.equal(await page.getByLabel("Ulash kodi").inputValue(), " ABCD-1234 ");
      await page.getByLabel("Kompyuter nomi").fill(" Kassa PC ");
      await pair.click();
      await waitFor(async () => (await calls(page)).some((c) => c.cmd === "device_pair"), "device_pair");
      const sent = (await calls(page)).filter((c) => c.cmd === "device_pair");
      assert.deepEqual(sent, [
        { cmd: "device_pair", args: { base_url: "https://dokon.pelvarok.uz/", code: "ABCD-1234", name: "Kassa PC" } },
      ]);
    },
  },
  {
    name: "a failed pairing shows the core's message and stays on the form",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: status() },
          device_pair: { err: { code: "pairing_code_invalid", message: "Kod noto'g'ri yoki eskirgan" } },
        },
      });
      await page.goto(server.url + "/login");
      await page.getByText("Boshqa usullar").click();
      await page.getByRole("button", { name: "Kod bilan ulash" }).click();
      await page.getByLabel("Do'kon manzili").fill("https://dokon.pelvarok.uz");
      await page.getByLabel("Ulash kodi").fill("QQQQ-0000");
      await page.getByRole("button", { name: "Ulash", exact: true }).click();
      await page.getByRole("alert").filter({ hasText: "Kod noto'g'ri yoki eskirgan" }).waitFor();
      await page.getByRole("heading", { name: "Kompyuterni kassaga ulash" }).waitFor();
    },
  },
  {
    name: "the desktop browser sign-in sends the normalised address and lands on the till",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: status({ last_base_url: null }) },
          device_browser_login: { ok: me, hold: true },
          printers_list: { ok: noPrinters },
          device_browser_login_cancel: { ok: null },
        },
      });
      // The browser here holds no server session: the till's own requests get no open shift.
      await page.route("**/api/v1/store/pos/shifts/mine", (r) => r.fulfill({ json: [] }));
      await page.goto(server.url + "/login?reason=session");
      await page.getByText("Sessiya tugadi. Qayta kiring.").waitFor();
      const address = page.getByLabel("Do'kon manzili");
      assert.equal(await address.inputValue(), server.url, "outside the shell's own origin the page's origin is offered");
      await address.fill("  Dokon.pelvarok.uz// ");
      await page.getByRole("button", { name: "Brauzer orqali kirish" }).click();
      await page.getByText("Brauzerda kirishni tasdiqlang…").waitFor();
      assert.equal(await page.getByRole("radio", { name: "RU" }).isDisabled(), true, "no rebuild while the core waits");
      await page.evaluate(() => window.__fakeShell.release("device_browser_login"));
      await page.getByText("Nonvoy do'koni · Malika").waitFor();
      const sent = (await calls(page)).filter((c) => c.cmd === "device_browser_login");
      assert.deepEqual(sent, [{ cmd: "device_browser_login", args: { base_url: "https://Dokon.pelvarok.uz" } }]);
    },
  },
  {
    name: "a paired till signs in through the core and its server requests go through api_fetch",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: status({ paired: true, device }) },
          device_sign_in: { ok: me },
          printers_list: { ok: noPrinters },
          api_fetch: { ok: { status: 200, content_type: "application/json", body: JSON.stringify(me), total_count: null } },
        },
      });
      await page.goto(server.url + "/login");
      await page.getByRole("heading", { name: "Nonvoy do'koni" }).waitFor();
      await page.getByText("Kassa 1").waitFor();
      await page.getByText("Boshqa usullar").click();
      assert.equal(await page.getByRole("button", { name: "Kod bilan ulash" }).count(), 0);
      await page.getByRole("button", { name: "Email va parol bilan kirish" }).click();
      await page.getByText("Bu kompyuter: Kassa 1 (Nonvoy do'koni).").waitFor();
      await page.getByLabel("Email").fill("kassir@nonvoy.uz");
      await page.getByLabel("Parol", { exact: true }).fill("kassir-parol-1");
      await page.getByRole("button", { name: "Kirish" }).click();
      await page.getByText("Nonvoy do'koni · Malika").waitFor();
      await page.reload();
      await page.getByText("Nonvoy do'koni · Malika").waitFor();
      const all = await calls(page);
      assert.deepEqual(
        all.filter((c) => c.cmd === "api_fetch" && c.args.path === "/api/v1/me").map((c) => c.args),
        [{ method: "GET", path: "/api/v1/me", body: null, headers: [] }],
      );
      assert.equal(server.requests("POST", "/api/v1/auth/login").length, 0);
      assert.equal(server.requests("GET", "/api/v1/me").length, 0, "no request leaves the till but through the core");
    },
  },
  ...signOutCases,
  {
    name: "an update the server requires covers the window until it is installed",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: status({ journal: { pending: 2, sending: 1, synced: 0, conflict: 0, oldest_unsynced_ms: 1 } }) },
          update_status: {
            ok: {
              enabled: true, current_version: "0.2.2",
              available: { version: "0.3.0", notes: "Tezroq kassa", pub_date: null, download_page: null },
              required_by_server: true, checked_at_ms: 1, phase: "idle", downloaded: 0, total: null, error: null,
            },
          },
          update_install: { err: { code: "update_failed", message: "Yangilanish o'rnatilmadi" } },
        },
      });
      await page.goto(server.url + "/login");
      const overlay = page.getByRole("alertdialog", { name: "Yangi versiya: 0.3.0" });
      await overlay.waitFor();
      await overlay.getByText("Hozirgi versiya: 0.2.2").waitFor();
      await overlay.getByText("Kutilayotgan savdolar: 3 — yangilashdan oldin yuboriladi").waitFor();
      await overlay.getByText("Tezroq kassa").waitFor();
      await page.keyboard.press("Escape");
      await overlay.getByRole("button", { name: "Yangilash" }).click();
      await overlay.getByText("Yangilanish o'rnatilmadi").waitFor();
      await page.evaluate(() =>
        window.__fakeShell.emit("desktop://update", {
          enabled: true, current_version: "0.2.2", available: null, required_by_server: false, checked_at_ms: 2,
          phase: "idle", downloaded: 0, total: null, error: null,
        }),
      );
      await overlay.waitFor({ state: "detached" });
    },
  },
  {
    name: "approving a till's sign-in hands the code and state to its loopback listener",
    async run({ page, server }) {
      const listener = await loopbackListener();
      try {
        const state = "st_" + "a".repeat(19);
        const challenge = "Ch-" + "x".repeat(40);
        const connect = `/desktop/connect?port=${listener.port}&state=${state}&challenge=${challenge}&name=Kassa-PC`;
        await page.goto(server.url + connect);
        await page.waitForURL((u) => u.pathname === "/login");
        await page.getByLabel("Email").fill("owner@nonvoy.uz");
        await page.getByLabel("Parol", { exact: true }).fill("owner-parol-1");
        await page.getByRole("button", { name: "Kirish" }).click();
        await page.getByRole("heading", { name: "Pelvarok Zaviv ilovasiga kirish" }).waitFor();
        await page.getByText("Bu kompyuterni kassaga ulash").waitFor();
        const select = page.getByLabel("Zaviv");
        await waitFor(async () => (await select.inputValue()) === "r-2", "the first free register");
        const options = await select.locator("option").evaluateAll((os) => os.map((o) => [o.textContent, o.disabled]));
        assert.deepEqual(options, [["Kassa 1 (kompyuter ulangan)", true], ["Kassa 2", false]]);
        assert.equal(await page.getByLabel("Kompyuter nomi").inputValue(), "Kassa-PC");
        assert.equal(server.requests("GET", "/api/v1/store/registers")[0].path, "/api/v1/store/registers?branch_id=b-1");
        await page.getByRole("button", { name: "Ruxsat berish" }).click();
        await waitFor(() => listener.hits.length === 1, "the loopback callback");
        const code = server.state.connectCodes[0].code;
        assert.deepEqual(server.state.connectCodes[0].body, {
          code_challenge: challenge, register_id: "r-2", device_name: "Kassa-PC",
        });
        assert.equal(listener.hits[0], `/callback?code=${encodeURIComponent(code)}&state=${state}`);
      } finally {
        await listener.close();
      }
    },
  },
  {
    name: "denying, or a link of a paired till, and a broken link",
    async run({ page, server }) {
      const listener = await loopbackListener();
      try {
        const state = "S".repeat(16);
        const challenge = "c".repeat(43);
        await page.goto(server.url + "/login");
        await page.getByLabel("Email").fill("menejer@nonvoy.uz");
        await page.getByLabel("Parol", { exact: true }).fill("menejer-parol-1");
        await page.getByRole("button", { name: "Kirish" }).click();
        await page.getByRole("heading", { name: "Bosh sahifa" }).waitFor();
        // The dashboard behind the sign-in may ask for the registers while it loads; what is
        // checked is that none of the link's pages below does.
        const registersBefore = server.requests("GET", "/api/v1/store/registers").length;

        await page.goto(server.url + `/desktop/connect?port=${listener.port}&state=${state}&challenge=c`);
        await page.getByText("Havola buzilgan. Zaviv ilovasida «Brauzer orqali kirish»ni qayta bosing.").waitFor();
        assert.equal(await page.getByRole("button", { name: "Ruxsat berish" }).count(), 0);

        await page.goto(server.url + `/desktop/connect?port=${listener.port}&state=${state}&challenge=${challenge}`);
        await page.getByText("Yangi kompyuterni ulash uchun egasi yoki menejer ruxsati kerak.").waitFor();
        assert.equal(await page.getByRole("button", { name: "Ruxsat berish" }).isDisabled(), true);
        await page.getByRole("button", { name: "Rad etish" }).click();
        await waitFor(() => listener.hits.length === 1, "the deny callback");
        assert.equal(listener.hits[0], `/callback?error=access_denied&state=${state}`);

        await page.goto(server.url + `/desktop/connect?port=${listener.port}&state=${state}&challenge=${challenge}&device_id=${device.device_id}`);
        await page.getByText("Nonvoy do'koni kompyuterida Sardor sifatida kirish").waitFor();
        await page.getByRole("button", { name: "Ruxsat berish" }).click();
        await waitFor(() => listener.hits.length === 2, "the approve callback");
        assert.deepEqual(server.state.connectCodes[0].body, { code_challenge: challenge, device_id: device.device_id });
        assert.deepEqual(server.requests("GET", "/api/v1/store/registers").slice(registersBefore).map((r) => r.path), [],
          "neither a manager without the right nor a paired till asks for the registers");
      } finally {
        await listener.close();
      }
    },
  },
];
