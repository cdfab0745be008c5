// Browser cases of the store settings and its computer tills card against the
// fake shop server.
import assert from "node:assert/strict";
import { openSignedIn } from "./harness.mjs";
import { until } from "./people.cases.mjs";

const OWNER = ["rahbar@nonvoy.uz", "rahbar-parol-1"];
const MANAGER = ["boshliq@nonvoy.uz", "boshliq-parol-1"];
const BRANCH = "/api/v1/store/branches/b-1";

async function openSettings(page, server, who) {
  await openSignedIn(page, server, ...who, "/admin/settings");
  await page.getByRole("heading", { name: "Sozlamalar", level: 1 }).waitFor();
}

export default [
  {
    name: "settings: the branch's fields are checked, saved with what the card edits, and the session is fetched again",
    async run({ page, server }) {
      await openSettings(page, server, OWNER);
      await page.getByText("Filial: Markaz").waitFor();
      const service = page.getByLabel("Xizmat haqi, %");
      const hold = page.getByLabel("Pickup saqlash muddati, daqiqa");
      const save = page.getByRole("button", { name: "Saqlash" });
      assert.equal(await service.inputValue(), "12,5");
      assert.equal(await page.getByLabel("Telefon").inputValue(), "+998 71 200 00 00");
      for (const [field, bad] of [[service, "12.345"], [service, "51"], [hold, "5"], [hold, "2000"]]) {
        const good = await field.inputValue();
        await field.fill(bad);
        assert.equal(await save.isDisabled(), true, `blocked by ${bad}`);
        assert.equal(await field.getAttribute("aria-invalid"), "true");
        await field.fill(good);
      }
      // A wrong service charge blocks saving even while dine-in is switched off and the field hidden.
      await service.fill("51");
      await page.getByLabel(/^Zalda xizmat/).click();
      await service.waitFor({ state: "detached" });
      assert.equal(await save.isDisabled(), true);
      await page.getByLabel(/^Zalda xizmat/).click();
      await service.fill("15");
      await hold.fill("1440");
      await page.getByLabel("Chek pastki matni").fill("Yana keling!");
      const before = server.requests("GET", "/api/v1/me").length;
      await save.click();
      await page.getByText("Filial sozlamalari saqlandi").waitFor();
      const [put] = server.requests("PUT", BRANCH);
      assert.deepEqual(put.body, {
        name: "Markaz", phone: "+998 71 200 00 00", address: "Amir Temur 1", pos_enabled: true, dine_in_enabled: true,
        kitchen_enabled: true, pickup_enabled: true, delivery_enabled: false, allow_negative_stock: false,
        receipt_header: "Xush kelibsiz", receipt_footer: "Yana keling!", service_charge_bp: 1500,
        default_delivery_fee_amount: 1_500_000, pickup_hold_minutes: 1440,
      });
      await until(() => server.requests("GET", "/api/v1/me").length > before, "the session fetched again");
      assert.equal(server.state.branches[0].service_charge_bp, 1500);
    },
  },
  {
    name: "settings: with the restaurant and delivery modules off a branch save keeps the stored flags",
    async run({ page, server }) {
      await openSettings(page, server, MANAGER);
      await page.getByText("Filial: Markaz").waitFor();
      // The session masks the stored dine-in as off; no tables card without it.
      assert.equal(await page.getByLabel(/^Zalda xizmat/).getAttribute("aria-checked"), "false");
      assert.equal(await page.getByLabel("Xizmat haqi, %").count(), 0);
      assert.equal(await page.getByText("Markaz · zal sxemasi").count(), 0);
      await page.getByRole("button", { name: "Saqlash" }).click();
      await page.getByText("Filial sozlamalari saqlandi").waitFor();
      const [put] = server.requests("PUT", BRANCH);
      for (const k of ["dine_in_enabled", "kitchen_enabled", "delivery_enabled"]) assert.equal(k in put.body, false, k);
      assert.equal(put.body.service_charge_bp, 1250);
      assert.equal(server.state.branches[0].dine_in_enabled, true);
      assert.equal(server.state.branches[0].kitchen_enabled, true);
    },
  },
  {
    name: "settings: categories, tables and modifier groups are added and switched",
    async run({ page, server }) {
      await openSettings(page, server, OWNER);
      const cats = page.getByRole("list", { name: "Kategoriyalar" });
      await cats.getByText("Mavsumiy").waitFor();
      await cats.getByRole("button", { name: "Ko'rsatish" }).click();
      await until(() => server.requests("PUT", "/api/v1/store/categories/c-season").length === 1, "the category shown");
      assert.deepEqual(server.requests("PUT", "/api/v1/store/categories/c-season")[0].body, { name: "Mavsumiy", sort: 5, is_active: true, parent_id: null });
      // The card takes no new category while a change is on its way: the page has it shown first.
      await cats.getByRole("listitem").filter({ hasText: "Mavsumiy" }).getByRole("button", { name: "Yashirish", disabled: false }).waitFor();
      await page.getByLabel("Yangi kategoriya nomi").fill(" Shirinliklar ");
      await page.getByLabel("Yangi kategoriya nomi").press("Enter");
      await cats.getByText("Shirinliklar").waitFor();
      assert.deepEqual(server.requests("POST", "/api/v1/store/categories")[0].body, { name: "Shirinliklar", sort: 6 });
      assert.equal(await page.getByLabel("Yangi kategoriya nomi").inputValue(), "");

      // Tables of the branch, inactive ones too; the seats are checked before anything is sent.
      const tables = page.getByRole("list", { name: "Stollar" });
      await tables.getByText("Terrasa").waitFor();
      await tables.getByRole("button", { name: "Qaytarish" }).click();
      await until(() => server.state.catalog.tables[1].is_active, "the table restored");
      // Likewise for tables: the seats below are checked, not a card still busy.
      await tables.getByRole("listitem").filter({ hasText: "Terrasa" }).getByRole("button", { name: "Yashirish", disabled: false }).waitFor();
      await page.getByLabel("Yangi stol nomi").fill("Stol 13");
      const seats = page.getByLabel("O'rinlar soni");
      const addTable = tables.locator("xpath=..").getByRole("button", { name: "Qo'shish" });
      for (const bad of ["0", "51", "4a"]) {
        await seats.fill(bad);
        assert.equal(await addTable.isDisabled(), true, `seats ${bad}`);
      }
      await seats.fill("2");
      await addTable.click();
      await tables.getByText("Stol 13").waitFor();
      assert.deepEqual(server.requests("POST", "/api/v1/store/tables")[0].body, { branch_id: "b-1", name: "Stol 13", seats: 2, sort: 3 });
      assert.equal(await seats.inputValue(), "2");

      // A group: its inactive modifier is neither shown nor sent; limits are checked.
      const groups = page.getByRole("list", { name: "Modifikator guruhlari" });
      await groups.getByText("Kichik bepul").waitFor();
      const extra = groups.getByRole("listitem").filter({ hasText: "Qo'shimcha" });
      await extra.getByText("tanlov: 0–2").waitFor();
      assert.equal(await groups.getByText("Piyozsiz").count(), 0);
      await extra.getByRole("button", { name: "Tahrirlash" }).click();
      const dialog = page.getByRole("dialog", { name: "Guruhni tahrirlash" });
      const saveGroup = dialog.getByRole("button", { name: "Saqlash" });
      assert.equal(await dialog.getByLabel("Narx").nth(1).inputValue(), "3000");
      await dialog.getByLabel("Ko'pi bilan").fill("21");
      assert.equal(await saveGroup.isDisabled(), true);
      await dialog.getByLabel("Ko'pi bilan").fill("3");
      await dialog.getByRole("button", { name: "Olib tashlash" }).first().click();
      await dialog.getByRole("button", { name: "Olib tashlash" }).first().click();
      await saveGroup.click();
      await dialog.waitFor({ state: "detached" });
      assert.deepEqual(server.requests("PUT", "/api/v1/store/modifier-groups/g-extra")[0].body, {
        name: "Qo'shimcha", min_select: 0, max_select: 3, modifiers: [],
      });
    },
  },
  {
    name: "computer tills: a declined revoke sends nothing, an integrity alert is acknowledged, a pairing code counts down",
    async run({ page, server }) {
      const NOW = Date.parse("2026-12-14T06:00:00Z");
      await page.clock.install({ time: NOW - 60_000 });
      await openSettings(page, server, OWNER);
      const tills = page.getByRole("list", { name: "Kompyuter kassalari" });
      await tills.getByText("Kassa-1 PC · oxirgi marta 14.12.2026 10:30").waitFor();
      await page.getByText("Uzilgan: 1 ta (tarix saqlanadi)").waitFor();
      const items = tills.getByRole("listitem");
      // Kassa 2's only computer was revoked: it can be paired again; the inactive register cannot.
      assert.match(await items.nth(1).innerText(), /Kompyuter ulanmagan/);
      assert.equal(await items.nth(2).getByRole("button", { name: "Kompyuterni ulash" }).isDisabled(), true);

      const alert = page.getByRole("group", { name: /^Eski noutbuk: diqqat/ });
      await alert.getByText(/#101, #102, .*#120 va yana 3 ta \(jami 23\)\./).waitFor();
      await alert.getByText("2 ta savdo raqami ikki marta ishlatilgan: savdo hisoblagichi orqaga qaytarilgan.").waitFor();
      await alert.getByText("01.12.2026 12:00: Jurnal fayli qayta yozilgan").waitFor();
      await page.getByText("Qabul qilinmagan offline savdolar").waitFor();
      await page.getByText("Mahsulot o'chirilgan", { exact: false }).waitFor();

      // Declining the question sends nothing.
      await items.nth(0).getByRole("button", { name: "Uzish" }).click();
      const ask = page.getByRole("alertdialog");
      await ask.getByText("\"Kassa-1 PC\" uzilsinmi? Undagi kassir darhol tizimdan chiqadi.").waitFor();
      await ask.getByRole("button", { name: "Bekor qilish" }).click();
      await ask.waitFor({ state: "detached" });
      assert.equal(server.requests("POST", "/api/v1/store/devices/d-1/revoke").length, 0);

      await alert.getByRole("button", { name: "Ko'rib chiqildi" }).click();
      await page.getByText("Belgilandi").waitFor();
      await alert.getByText("Jurnal fayli qayta yozilgan").waitFor({ state: "detached" });
      assert.equal(server.requests("POST", "/api/v1/store/devices/d-2/integrity/ack").length, 1);

      // A code expiring in 299.6 s shows 05:00, then counts down, then is replaced by dashes.
      server.state.clockMs = NOW - 400;
      await page.clock.pauseAt(NOW);
      await items.nth(1).getByRole("button", { name: "Kompyuterni ulash" }).click();
      const dialog = page.getByRole("dialog", { name: "Ulash kodi" });
      await dialog.getByText("05:00").waitFor();
      assert.deepEqual(server.requests("POST", "/api/v1/store/devices/pairing-codes")[0].body, { register_id: "r-2" });
      const code = server.state.pairingCodes[0].code;
      assert.equal(await dialog.getByTestId("pairing-code").innerText(), code);
      await page.clock.runFor(61_000);
      await dialog.getByText("03:59").waitFor();
      await page.clock.runFor(240_000);
      await dialog.getByText("Kod muddati tugadi — yangisini oling.").waitFor();
      assert.equal(await dialog.getByTestId("pairing-code").innerText(), "————");
      const devicesBefore = server.requests("GET", "/api/v1/store/devices").length;
      await dialog.getByRole("button", { name: "Yopish" }).first().click();
      await until(() => server.requests("GET", "/api/v1/store/devices").length > devicesBefore, "the devices fetched again");

      // Consenting revokes.
      await page.clock.resume();
      await items.nth(0).getByRole("button", { name: "Uzish" }).click();
      await page.getByRole("alertdialog").getByRole("button", { name: "Uzish" }).click();
      await page.getByText("Kompyuter uzildi").waitFor();
      await until(() => server.state.devices[0].status === "revoked", "the computer revoked");
    },
  },
];
