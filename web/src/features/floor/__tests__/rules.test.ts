import { describe, expect, it } from "vitest";
import type { CatalogProduct } from "@/lib/catalog-types";
import { canServeBatch, floorSummary, itemsBody, parseGuests, payAmount, payBody, tabView, tileAction } from "../rules";
import type { FloorEntry, TabItem, TabOrder } from "../types";

const order = (over: Partial<TabOrder> = {}): TabOrder => ({
  id: "o-1", status: "placed", subtotal_amount: 10_000_000, service_charge_amount: 1_000_000, total_amount: 11_000_000, ...over,
});

describe("the amount to pay for a tab", () => {
  it.each([
    // 100 000 so'm with 10 000 off at 10 %: 90 000 + 9 000
    ["a discount under a service charge", order(), 1000, "10 000", { discount: 1_000_000, valid: true, amount: 9_900_000 }],
    ["no discount pays the order's total", order(), 1000, "", { discount: 0, valid: true, amount: 11_000_000 }],
    ["text that does not parse pays the order's total", order(), 1000, "o'n ming", { discount: null, valid: false, amount: 11_000_000 }],
    ["a discount above the subtotal pays the order's total", order(), 1000, "100 000,01", { discount: 10_000_001, valid: false, amount: 11_000_000 }],
    ["the whole subtotal off leaves nothing", order(), 1000, "100 000", { discount: 10_000_000, valid: true, amount: 0 }],
    ["no service charge on the order, no charge added", order({ service_charge_amount: 0, total_amount: 10_000_000 }), 1000, "1 000",
      { discount: 100_000, valid: true, amount: 9_900_000 }],
    ["the charge rounds half up", order({ subtotal_amount: 1_005, service_charge_amount: 101, total_amount: 1_106 }), 1000, "0,10",
      { discount: 10, valid: true, amount: 995 + 100 }],
    // The branch's rate is unknown to this session: never pay less than the server's total.
    ["an unknown rate pays the order's total", order(), null, "10 000", { discount: 1_000_000, valid: true, amount: 11_000_000 }],
    ["an unknown rate without a charge still takes the discount", order({ service_charge_amount: 0, total_amount: 10_000_000 }), null, "10 000",
      { discount: 1_000_000, valid: true, amount: 9_000_000 }],
  ])("%s", (_name, o, bp, text, want) => {
    expect(payAmount(o, bp, text)).toEqual(want);
  });

  it("sends the discount only when it is an amount above zero", () => {
    const pay = [{ method: "card" as const, amount: 9_900_000 }];
    expect(payBody("s-1", pay, 1_000_000)).toEqual({ shift_id: "s-1", payments: pay, discount_amount: 1_000_000 });
    expect(payBody("s-1", pay, 0)).toEqual({ shift_id: "s-1", payments: pay });
    expect(payBody("s-1", pay, null)).toEqual({ shift_id: "s-1", payments: pay });
  });
});

describe("the floor", () => {
  it("counts busy and free tables", () => {
    const entries: FloorEntry[] = Array.from({ length: 12 }, (_, i) => ({
      table: { id: `t${i}`, name: `Stol ${i}`, seats: 4 },
      tab: i < 5 ? { order_id: `o${i}` } : null,
    }));
    expect(floorSummary(entries)).toEqual({ busy: 5, free: 7 });
  });

  it.each([
    ["", { valid: true }],
    [" 4 ", { valid: true, guests: 4 }],
    ["1", { valid: true, guests: 1 }],
    ["100", { valid: true, guests: 100 }],
    ["0", { valid: false }],
    ["101", { valid: false }],
    ["2.5", { valid: false }],
    ["-3", { valid: false }],
  ])("guests %j", (text, want) => {
    expect(parseGuests(text)).toEqual(want);
  });
});

const item = (id: string, kitchen_status: TabItem["kitchen_status"], batch_no = 0): TabItem => ({ id, qty: 1000, kitchen_status, batch_no });

describe("the tab's lines", () => {
  it("drops voided lines, keeps drafts apart and groups the rest by batch in order", () => {
    const v = tabView(order({ items: [item("a", "served", 2), item("b", "draft"), item("c", "voided", 1), item("d", "new", 1), item("e", "none")] }));
    expect(v.open).toBe(true);
    expect(v.lines.map((l) => l.id)).toEqual(["a", "b", "d", "e"]);
    expect(v.unsent.map((l) => l.id)).toEqual(["b"]);
    expect(v.batches.map((b) => [b.batchNo, b.lines.map((l) => l.id)])).toEqual([[0, ["e"]], [1, ["d"]], [2, ["a"]]]);
    expect(tabView(order({ status: "completed" })).open).toBe(false);
  });

  it.each([
    ["one ready, one preparing", [item("a", "ready"), item("b", "preparing")], true, false],
    ["both ready", [item("a", "ready"), item("b", "ready")], true, true],
    ["one ready, one served", [item("a", "ready"), item("b", "served")], true, true],
    ["all served", [item("a", "served")], true, false],
    ["ready on a closed tab", [item("a", "ready")], false, false],
  ])("'Berildi' when %s", (_name, lines, open, want) => {
    expect(canServeBatch(lines, open)).toBe(want);
  });
});

describe("the menu", () => {
  const p = (over: Partial<CatalogProduct>): CatalogProduct => ({
    id: "p", name: "P", unit: "pcs", variants: [{ id: "v", price_amount: 100 }], ...over,
  });
  it.each([
    ["a drink goes straight to the new lines", p({ kind: "goods" }), "add"],
    ["a dish always opens the dialog", p({ kind: "prepared" }), "dialog"],
    ["two variants", p({ variants: [{ id: "a", price_amount: 1 }, { id: "b", price_amount: 2 }] }), "dialog"],
    ["modifiers", p({ modifier_group_ids: ["g"] }), "dialog"],
    ["sold by weight", p({ allow_fractional: true }), "dialog"],
    ["no variants", p({ variants: [] }), "none"],
  ])("%s", (_name, product, want) => {
    expect(tileAction(product)).toBe(want);
  });

  it("sends two lines of one dish with different notes as two items, the note only when set", () => {
    const line = { productId: "p", productName: "Osh", variantId: "v-osh", variantName: "", unit: "portion", fractional: false,
      trackStock: false, available: 0, unitPrice: 100, qty: 1000, modifierIds: ["m-1"], modifierNames: ["Katta"] };
    expect(itemsBody([{ ...line, key: "a", note: "achchiq" }, { ...line, key: "b" }])).toEqual({
      items: [
        { variant_id: "v-osh", qty: 1000, modifier_ids: ["m-1"], note: "achchiq" },
        { variant_id: "v-osh", qty: 1000, modifier_ids: ["m-1"] },
      ],
    });
  });
});
