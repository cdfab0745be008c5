// Browser cases of the catalog screens against the fake shop server: the
// list's queries, a scanned code, creating and editing a product, and the
// editor without the write permission.
import assert from "node:assert/strict";
import { scanBurst } from "./harness.mjs";
import { query, signIn, waitForQuery, waitForRequests } from "./sales.cases.mjs";

const NBSP = "\u00a0";
const PRODUCTS = "/api/v1/store/products";

async function scan(page, code) {
  await scanBurst(page, code);
}

export default [
  {
    name: "the products list asks with its search, category and offsets, and shows prices and states",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1", "/admin/products");
      await page.getByText("27 ta mahsulot").waitFor();
      assert.deepEqual(query((await waitForRequests(server, "GET", PRODUCTS, 1))[0]), { include_inactive: "true", limit: "50", offset: "0" });
      const suv = page.getByRole("row", { name: /^Suv/ });
      await suv.getByText(`3${NBSP}000${NBSP}so'm`).waitFor();
      await suv.getByText(`– 6${NBSP}000${NBSP}so'm`).waitFor();
      await suv.getByText(`2 variant · dona`).waitFor();
      await page.getByRole("row", { name: /^Non/ }).getByText("1 variant · dona · omborda hisoblanadi").waitFor();
      await page.getByRole("row", { name: /^Yangi mahsulot/ }).getByRole("cell", { name: "—", exact: true }).first().waitFor();
      await page.getByRole("row", { name: /^Eski non/ }).getByText("Nofaol").waitFor();

      await page.getByRole("combobox", { name: "Sahifada" }).click();
      await page.getByRole("option", { name: "25", exact: true }).click();
      await page.getByRole("button", { name: "2-sahifa" }).click();
      await page.getByText("26–27 / 27").waitFor();
      await waitForQuery(server, "GET", PRODUCTS, { include_inactive: "true", limit: "25", offset: "25" });

      await page.getByRole("searchbox", { name: "Qidiruv" }).fill("  suv ");
      await page.getByText("1 ta mahsulot").waitFor();
      assert.deepEqual(query(server.requests("GET", PRODUCTS).at(-1)), { include_inactive: "true", limit: "25", offset: "0", q: "suv" });
      await page.getByRole("searchbox", { name: "Qidiruv" }).fill("");
      await page.getByRole("combobox", { name: "Kategoriya" }).click();
      await page.getByRole("option", { name: "Taomlar" }).click();
      await page.getByText("3 ta mahsulot").waitFor();
      assert.deepEqual(query(server.requests("GET", PRODUCTS).at(-1)), { include_inactive: "true", limit: "25", offset: "0", category_id: "c-food" });
    },
  },
  {
    name: "a scanned code opens its product; an unknown code says so, a refused lookup says why",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1", "/admin/products");
      await page.getByText("27 ta mahsulot").waitFor();
      await scan(page, "9990001");
      await page.getByText("Kod topilmadi: 9990001").waitFor();
      assert.equal(new URL(page.url()).pathname, "/admin/products");
      await scan(page, "ALT-777");
      await page.waitForURL((u) => u.pathname === "/admin/products/p-non");
      assert.deepEqual(query(server.requests("GET", "/api/v1/store/pos/lookup").at(-1)), { code: "ALT-777" });

      await page.context().clearCookies();
      await signIn(page, server, "auditor@nonvoy.uz", "auditor-parol-1", "/admin/products");
      await page.getByText("27 ta mahsulot").waitFor();
      await scan(page, "ALT-777");
      await page.getByText("Ruxsat yo'q").waitFor();
      assert.equal(await page.getByText(/Kod topilmadi/).count(), 0);
    },
  },
  {
    name: "a new product is created with its prices in tiyin and the address becomes its id",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1", "/admin/products");
      await page.locator(".page-header").getByRole("link", { name: "Yangi mahsulot" }).click();
      await page.waitForURL((u) => u.pathname === "/admin/products/new");
      const length = await page.evaluate(() => history.length);
      const save = page.getByRole("button", { name: "Saqlash" });
      await page.getByLabel("Nomi", { exact: true }).fill("  Ayron ");
      assert.equal(await save.isDisabled(), true, "an empty price");
      await page.getByLabel("Narx", { exact: true }).fill("12 500,50");
      await page.getByLabel("MXIK kodi").fill("1010abc1001001000000");
      assert.equal(await page.getByLabel("MXIK kodi").inputValue(), "10101001001000000");
      await page.getByRole("combobox", { name: "O'lchov birligi" }).click();
      await page.getByRole("option", { name: "l", exact: true }).click();
      assert.equal(await page.getByLabel("Kasr miqdorda sotiladi (tarozi, yarim porsiya)").isChecked(), true);
      await page.getByText("Narx 1 l uchun, so'mda.", { exact: false }).waitFor();
      await page.getByLabel("Hajmi (Kichik, Katta)").check();
      // The QR panel writes an in-store code into the barcode; Enter in the barcode field saves nothing.
      await page.getByRole("button", { name: "Kod yaratish" }).click();
      const barcode = page.getByLabel("Shtrix-kod");
      assert.match(await barcode.inputValue(), /^2\d{12}$/);
      const code = await barcode.inputValue();
      await page.getByText(`QR ichida: ${code}.`, { exact: false }).waitFor();
      await barcode.press("Enter");
      await page.waitForTimeout(200);
      assert.equal(server.requests("POST", PRODUCTS).length, 0);
      await save.click();
      await page.getByText("Saqlandi").waitFor();
      await page.waitForURL((u) => u.pathname === "/admin/products/p-new-1");
      assert.equal(await page.evaluate(() => history.length), length, "the address was replaced");
      const [post] = server.requests("POST", PRODUCTS);
      assert.deepEqual(post.body, {
        name: "Ayron", description: "", category_id: null, kind: "goods", unit: "l", allow_fractional: true, track_stock: true,
        is_active: true, vat_bp: 0, modifier_group_ids: ["g-size"],
        variants: [{
          name: "", sku: null, barcode: code, spic_code: "10101001001000000", package_code: null, price_amount: 1_250_050,
          cost_amount: null, is_active: true,
        }],
      });
      await page.getByRole("heading", { name: "Ayron" }).waitFor();
      assert.equal(server.requests("GET", "/api/v1/store/products/p-new-1").length, 0, "the reply is the product");
    },
  },
  {
    name: "editing sends the whole product with only its active variants; a service keeps no stock",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1", "/admin/products/p-suv");
      await page.getByRole("heading", { name: "Suv" }).waitFor();
      assert.equal(await page.getByLabel("Narx", { exact: true }).count(), 2, "the inactive variant is not in the form");
      await page.getByRole("combobox", { name: "Turi" }).click();
      await page.getByRole("option", { name: "Xizmat" }).click();
      const track = page.getByLabel("Ombor qoldig'i hisoblanadi");
      assert.equal(await track.isChecked(), false);
      assert.equal(await track.isDisabled(), true);
      await page.getByLabel("Tannarx").first().fill("12a");
      assert.equal(await page.getByRole("button", { name: "Saqlash" }).isDisabled(), true);
      await page.getByLabel("Tannarx").first().fill("2 000");
      await page.getByRole("button", { name: "Saqlash" }).click();
      await page.getByText("Saqlandi").waitFor();
      const [put] = server.requests("PUT", "/api/v1/store/products/p-suv");
      assert.equal(put.body.track_stock, false);
      assert.equal(put.body.kind, "service");
      assert.equal(put.body.vat_bp, 1200);
      assert.deepEqual(put.body.variants.map((v) => [v.id, v.price_amount, v.cost_amount, v.spic_code, v.package_code]), [
        ["v-suv-05", 300_000, 200_000, "02202001001000000", "1500"],
        ["v-suv-15", 600_000, null, null, null],
      ]);
    },
  },
  {
    name: "without the write permission the catalog is read-only",
    async run({ page, server }) {
      await signIn(page, server, "auditor@nonvoy.uz", "auditor-parol-1", "/admin/products");
      await page.getByText("27 ta mahsulot").waitFor();
      assert.equal(await page.locator(".page-header").getByRole("link", { name: "Yangi mahsulot" }).count(), 0);
      await page.goto(server.url + "/admin/products/p-suv");
      await page.getByRole("heading", { name: "Suv" }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Saqlash" }).count(), 0);
      assert.equal(await page.getByLabel("Nomi", { exact: true }).isDisabled(), true);
      assert.equal(await page.getByLabel("Narx", { exact: true }).first().isDisabled(), true);
      // Without the fiscal module the VAT and MXIK fields are not shown.
      assert.equal(await page.getByLabel("MXIK kodi").count(), 0);
      assert.equal(await page.getByRole("combobox", { name: "QQS (narx ichida)" }).count(), 0);
      await page.goto(server.url + "/admin/products/a%2F..%2Fx");
      await page.getByText("Mahsulot topilmadi").waitFor();
      assert.deepEqual(server.state.log.filter((r) => r.path.startsWith("/api/v1/store/products/a")).map((r) => r.path), []);
    },
  },
  {
    name: "a wrong price, cost or MXIK code and a name past 200 characters each say what is wrong next to the field",
    async run({ page, server }) {
      await signIn(page, server, "menejer2@nonvoy.uz", "menejer2-parol-1", "/admin/products/new");
      const save = page.getByRole("button", { name: "Saqlash" });
      // The message a field points at, by its aria-describedby.
      const said = async (field) => {
        const id = await field.getAttribute("aria-describedby");
        return id === null ? null : page.locator(`[id="${id}"]`).innerText();
      };
      const name = page.getByLabel("Nomi", { exact: true });
      await name.fill("n".repeat(2000));
      assert.equal((await name.inputValue()).length, 2000, "a pasted name is kept whole, not cut in silence");
      assert.equal(await said(name), "Nomi 200 belgidan oshmasin (hozir 2000)");
      await name.fill("Ayron");
      assert.equal(await said(name), null);
      const price = page.getByLabel("Narx", { exact: true });
      for (const wrong of ["-5000", "abc"]) {
        await price.fill(wrong);
        assert.equal(await said(price), "Summani raqamlarda kiriting, masalan 12 500 yoki 12 500,50", wrong);
        assert.equal(await save.isDisabled(), true, wrong);
      }
      await price.fill("5000");
      assert.equal(await said(price), null);
      await page.getByLabel("Tannarx", { exact: true }).fill("12a");
      assert.equal(await said(page.getByLabel("Tannarx", { exact: true })), "Summani raqamlarda kiriting, masalan 12 500 yoki 12 500,50");
      await page.getByLabel("Tannarx", { exact: true }).fill("");
      await page.getByLabel("MXIK kodi").fill("1010");
      assert.equal(await said(page.getByLabel("MXIK kodi")), "MXIK kodi 17 raqamdan iborat");
      await page.getByLabel("MXIK kodi").fill("");
      assert.equal(await save.isDisabled(), false);
    },
  },
];
