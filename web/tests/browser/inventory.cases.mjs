// Browser cases of the inventory screen against the fake shop server: the
// low-stock address, 120 rows paged to their end (also through the desktop
// transport), an adjustment's body, key and stale marks, and the read-only view.
import assert from "node:assert/strict";
import { fakeShell, pairedStatus, waitUntil } from "./harness.mjs";
import { query, signIn, waitForQuery, waitForRequests } from "./sales.cases.mjs";

const NBSP = "\u00a0";
const STOCK = "/api/v1/store/inventory";
const MOVES = "/api/v1/store/inventory/movements";
const ADJUST = "/api/v1/store/inventory/adjustments";

export default [
  {
    name: "inventory follows the low-stock address and pages 120 rows to their end",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1", "/admin/inventory?low=1");
      await page.getByText("Markaz · qoldiqlar va harakatlar").waitFor();
      const low = page.getByLabel("Faqat kam qolganlar");
      await page.getByRole("row", { name: /^Go'sht · Mol/ }).waitFor();
      assert.equal(await low.isChecked(), true);
      assert.deepEqual(query((await waitForRequests(server, "GET", STOCK, 1))[0]), { branch_id: "b-1", limit: "50", offset: "0", low_only: "true" });
      await page.getByRole("row", { name: /^Go'sht · Mol/ }).getByRole("img", { name: "Kam qoldiq" }).waitFor();
      // The box follows the address, which the router updates a moment after the click.
      await low.click();
      await page.waitForURL((u) => u.pathname === "/admin/inventory" && u.search === "");
      await page.getByText("1–50 / 120").waitFor();
      assert.equal(query(server.requests("GET", STOCK).at(-1)).low_only, "false");

      await page.getByRole("button", { name: "Oxirgi sahifa" }).click();
      await page.getByText("101–120 / 120").waitFor();
      // The pager moves at the click; the previous page's rows stay drawn until the answer comes.
      await waitForQuery(server, "GET", STOCK, { branch_id: "b-1", limit: "50", offset: "100", low_only: "false" });
      await waitUntil(async () => (await page.locator("tbody tr").count()) === 20, "the last page's 20 rows");
      assert.equal(await page.getByRole("button", { name: "Keyingi sahifa" }).isDisabled(), true);

      // The search starts over and sends the trimmed text.
      await page.getByRole("searchbox", { name: "Qidiruv" }).fill(" non ");
      await page.getByText("1–1 / 1").waitFor();
      assert.deepEqual(query(server.requests("GET", STOCK).at(-1)), { branch_id: "b-1", limit: "50", offset: "0", low_only: "false", q: "non" });

      // The journal: all dates and all types at first, then a type.
      await page.getByRole("tab", { name: "Harakatlar jurnali" }).click();
      await page.getByText("1–50 / 60").waitFor();
      assert.deepEqual(query(server.requests("GET", MOVES).at(-1)), { branch_id: "b-1", limit: "50", offset: "0" });
      await page.getByRole("button", { name: /Barcha sanalar/ }).waitFor();
      await page.getByRole("combobox", { name: "Turi" }).click();
      await page.getByRole("option", { name: "Hisobdan chiqarish" }).click();
      await waitForRequests(server, "GET", MOVES, 2);
      assert.deepEqual(query(server.requests("GET", MOVES).at(-1)), { branch_id: "b-1", limit: "50", offset: "0", type: "write_off" });
      // Each tab keeps its own filters.
      await page.getByRole("tab", { name: "Qoldiqlar" }).click();
      assert.equal(await page.getByRole("searchbox", { name: "Qidiruv" }).inputValue(), " non ");
    },
  },
  {
    name: "a count reads the row afresh, sends the signed difference with the same key after a lost connection, and marks the lists stale",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1", "/admin/inventory");
      const row = page.getByRole("row", { name: /^Non/ });
      await row.getByText(`12${NBSP}dona`).waitFor();
      // A sale at the till meanwhile.
      const non = server.state.inventory.rows["b-1"][0];
      non.on_hand_qty = 11_000;
      non.available_qty = 11_000;
      await row.getByRole("button", { name: "Kirim / tuzatish" }).click();
      const dialog = page.getByRole("dialog", { name: "Non" });
      await dialog.getByText(`Hozirgi qoldiq: 11${NBSP}dona`).waitFor();
      await dialog.getByRole("radio", { name: "Inventarizatsiya" }).click();
      await dialog.getByLabel("Haqiqatda sanalgan miqdor").fill("11");
      await dialog.getByRole("button", { name: "Saqlash" }).click();
      await dialog.getByRole("alert").getByText("O'zgarish yo'q: miqdor yoki minimal qoldiqni kiriting").waitFor();
      await dialog.getByLabel("Haqiqatda sanalgan miqdor").fill("10");
      await dialog.getByText("Farq: -1").waitFor();
      await dialog.getByText(`Saqlangandan keyin: 10${NBSP}dona`).waitFor();
      await dialog.getByRole("button", { name: "Saqlash" }).click();
      await dialog.getByRole("alert").getByText(/^Sababni yozing/).waitFor();
      assert.equal(await dialog.getByPlaceholder("masalan: muddati o'tgan").getAttribute("aria-invalid"), "true");
      assert.equal(server.requests("POST", ADJUST).length, 0, "nothing is sent while a message blocks");
      await dialog.getByPlaceholder("masalan: muddati o'tgan").fill("sanaldi");

      // Dropped until the page says so: the browser itself may try a dropped request again on a fresh connection.
      server.fault("POST", ADJUST, 0, null, -1);
      const stockAsked = server.requests("GET", STOCK).length;
      await dialog.getByRole("button", { name: "Saqlash" }).click();
      await dialog.getByRole("alert").waitFor();
      server.state.faults.delete(`POST ${ADJUST}`);
      await dialog.getByRole("button", { name: "Saqlash" }).click();
      await page.getByText("Ombor yangilandi").waitFor();
      await dialog.waitFor({ state: "detached" });
      const sent = server.requests("POST", ADJUST);
      assert.ok(sent.length >= 2);
      assert.deepEqual(new Set(sent.map((r) => r.headers["idempotency-key"])).size, 1);
      assert.deepEqual(sent.at(-1).body, { branch_id: "b-1", reason: "sanaldi", items: [{ variant_id: "v-non", type: "adjustment", qty: -1000 }] });
      await row.getByText(`10${NBSP}dona`).waitFor();
      assert.ok(server.requests("GET", STOCK).length > stockAsked, "the stock list is asked again");
      await page.getByRole("tab", { name: "Harakatlar jurnali" }).click();
      await page.getByRole("row", { name: /sanaldi · Kamola/ }).getByText("-1").waitFor();

      // A new minimum alone: qty 0 with the receipt's word as the reason.
      await page.getByRole("tab", { name: "Qoldiqlar" }).click();
      await row.getByRole("button", { name: "Kirim / tuzatish" }).click();
      await dialog.getByLabel("Minimal qoldiq (ogohlantirish)").fill("");
      await dialog.getByRole("button", { name: "Saqlash" }).click();
      await dialog.waitFor({ state: "detached" });
      const last = server.requests("POST", ADJUST).at(-1);
      assert.notEqual(last.headers["idempotency-key"], sent[0].headers["idempotency-key"]);
      assert.deepEqual(last.body, { branch_id: "b-1", reason: "Kirim", items: [{ variant_id: "v-non", type: "adjustment", qty: 0, low_stock_qty: null }] });
    },
  },
  {
    name: "without the adjust permission inventory is read-only",
    async run({ page, server }) {
      await signIn(page, server, "auditor@nonvoy.uz", "auditor-parol-1", "/admin/inventory");
      await page.getByRole("row", { name: /^Non/ }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Kirim / tuzatish" }).count(), 0);
      assert.equal(server.requests("GET", MOVES).length, 0, "the journal is asked for only when opened");
    },
  },
  {
    name: "inside the paired desktop shell the stock pages to its end with the total from total_count",
    async run({ page, server }) {
      await page.addInitScript(fakeShell, {
        answers: {
          desktop_status: { ok: pairedStatus() },
        },
      });
      await page.addInitScript(() => {
        const me = {
          tenant: { id: "t-1", name: "Nonvoy do'koni", timezone: "Asia/Tashkent", currency: "UZS" },
          user: { id: "u-20", display_name: "Kamola" }, roles: ["manager"], permissions: ["inventory.read"], modules: [],
          branches: [{ id: "b-1", name: "Markaz", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false }],
          must_change_password: false,
        };
        const json = (body, total) => ({ ok: { status: 200, content_type: "application/json", body: JSON.stringify(body), total_count: total ?? null } });
        window.__fakeShell.route = (cmd, args) => {
          if (cmd !== "api_fetch") return null;
          const url = new URL(args.path, "http://core");
          if (url.pathname === "/api/v1/me") return json(me);
          if (url.pathname === "/api/v1/store/inventory") {
            const limit = Number(url.searchParams.get("limit"));
            const offset = Number(url.searchParams.get("offset"));
            const rows = [];
            for (let i = offset; i < Math.min(120, offset + limit); i++) {
              rows.push({ variant_id: `v-${i}`, product_name: `Tovar ${i + 1}`, sku: `T-${i + 1}`, unit: "pcs", on_hand_qty: 1000, available_qty: 1000, low_stock_qty: null, is_low: false });
            }
            return json(rows, 120);
          }
          return null;
        };
      });
      await page.goto(server.url + "/admin/inventory");
      await page.getByText("1–50 / 120").waitFor();
      await page.getByRole("button", { name: "Oxirgi sahifa" }).click();
      await page.getByText("101–120 / 120").waitFor();
      await page.getByRole("row", { name: /^Tovar 120/ }).waitFor();
      const asked = (await page.evaluate(() => window.__fakeShell.calls))
        .filter((c) => c.cmd === "api_fetch" && c.args.path.startsWith("/api/v1/store/inventory"))
        .map((c) => c.args.path);
      assert.deepEqual(asked, [
        "/api/v1/store/inventory?branch_id=b-1&limit=50&offset=0&low_only=false",
        "/api/v1/store/inventory?branch_id=b-1&limit=50&offset=100&low_only=false",
      ]);
      assert.equal(server.requests("GET", STOCK).length, 0, "nothing leaves the till but through the core");
    },
  },
  {
    name: "a list answered as an object instead of an array is a failed request on the stock, the journal and the shifts",
    async run({ page, server }) {
      const wrong = { items: [], total: 0 };
      for (const path of [STOCK, MOVES, "/api/v1/store/pos/shifts"]) server.fault("GET", path, 200, wrong);
      await signIn(page, server, "rahbar@nonvoy.uz", "rahbar-parol-1");
      const failed = async () => {
        await page.getByRole("alert").filter({ hasText: "Kutilmagan xato" }).first().waitFor();
        assert.equal(await page.getByText("Sahifada xatolik yuz berdi").count(), 0);
      };
      await page.goto(server.url + "/admin/inventory");
      await failed();
      await page.getByRole("tab", { name: "Harakatlar jurnali" }).click();
      await waitForRequests(server, "GET", MOVES, 1);
      await failed();
      await page.goto(server.url + "/admin/shifts");
      await waitForRequests(server, "GET", "/api/v1/store/pos/shifts", 1);
      await failed();
      // A wrong shape is no server fault: nothing is asked again.
      assert.equal(server.requests("GET", STOCK).length, 1);
    },
  },
];
