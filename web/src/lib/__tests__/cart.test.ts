import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import {
  addToCart,
  cartTotals,
  lineKey,
  lineTotal,
  mulDivRound,
  qtyText,
  quickTenderAmounts,
  setLineQty,
  withoutItems,
  type CartLine,
  type NewCartLine,
  type SentItem,
} from "../cart";

const line = (over: Partial<NewCartLine> = {}): NewCartLine => ({
  productId: "p-1",
  productName: "Lag'mon",
  variantId: "v-1",
  variantName: "",
  unit: "portion",
  fractional: false,
  trackStock: false,
  available: 0,
  unitPrice: 3_000_000,
  qty: 1000,
  modifierIds: [],
  modifierNames: [],
  ...over,
});

describe("cart arithmetic", () => {
  it.each([
    ["1,5 units of 3,333", 3333, 1500, 1000, 5000],
    ["0,333 units of 1,500", 1500, 333, 1000, 500],
    ["12.5 % of 10,003", 10003, 1250, 10000, 1250],
    ["a remainder below one half is dropped", 999, 1, 1000, 1],
  ])("%s", (_name, a, b, d, want) => {
    expect(mulDivRound(a, b, d)).toBe(want);
  });

  it("totals round each line, then charge on the subtotal only while the rate is above 0", () => {
    const lines = [line({ unitPrice: 1500, qty: 333 }), line({ unitPrice: 1500, qty: 333 })];
    expect(lineTotal(lines[0])).toBe(500);
    expect(cartTotals(lines, 0)).toEqual({ subtotal: 1000, serviceCharge: 0, total: 1000 });
    expect(cartTotals([line({ unitPrice: 10003 })], 1250)).toEqual({ subtotal: 10003, serviceCharge: 1250, total: 11253 });
    expect(cartTotals([], 1000)).toEqual({ subtotal: 0, serviceCharge: 0, total: 0 });
  });

  // The same file is read by the core's tests: the page's expected total must be the core's total.
  const shared = JSON.parse(
    readFileSync(new URL("../../../tests/fixtures/cart_cases.json", import.meta.url), "utf8"),
  ) as { name: string; lines: { price_amount: number; qty: number }[]; expected_total_amount: number }[];
  it.each(shared.map((c) => [c.name, c] as const))("shared case: %s", (_n, c) => {
    const lines = c.lines.map((l) => ({ unitPrice: l.price_amount, qty: l.qty }));
    expect(cartTotals(lines, 0).total).toBe(c.expected_total_amount);
  });
});

describe("merging lines", () => {
  it("the key sorts modifiers and trims the note", () => {
    expect(lineKey("v-1", ["m-2", "m-1"], "  achchiq ")).toBe("v-1|m-1,m-2|achchiq");
    expect(lineKey("v-1", [], undefined)).toBe("v-1||");
  });

  it.each([
    ["modifiers in another order", { modifierIds: ["a", "b"] }, { modifierIds: ["b", "a"] }, 1],
    ["the same note padded by blanks", { note: "piyozsiz" }, { note: "  piyozsiz  " }, 1],
    ["a note and none", { note: "piyozsiz" }, {}, 2],
    ["another variant", {}, { variantId: "v-2" }, 2],
  ])("%s", (_name, first, second, count) => {
    const cart = addToCart(addToCart([], line(first)), line({ ...second, qty: 2000 }));
    expect(cart).toHaveLength(count);
    if (count === 1) expect(cart[0].qty).toBe(3000);
  });

  it("a merged line keeps the first line's price and place", () => {
    let cart = addToCart([], line({ variantId: "v-9", unitPrice: 100 }));
    cart = addToCart(cart, line({ unitPrice: 5000 }));
    cart = addToCart(cart, line({ unitPrice: 7000, qty: 500 }));
    expect(cart.map((l) => [l.variantId, l.unitPrice, l.qty])).toEqual([
      ["v-9", 100, 1000],
      ["v-1", 5000, 1500],
    ]);
  });

  it("a quantity of 0 or less removes the line, anything else sets it", () => {
    const cart = addToCart(addToCart([], line()), line({ variantId: "v-2" }));
    expect(setLineQty(cart, "v-1||", 2500).map((l) => l.qty)).toEqual([2500, 1000]);
    expect(setLineQty(cart, "v-1||", 0).map((l) => l.key)).toEqual(["v-2||"]);
    expect(setLineQty(cart, "v-2||", -500).map((l) => l.key)).toEqual(["v-1||"]);
    expect(setLineQty(cart, "nope", 1000)).toEqual(cart);
  });
});

describe("quick tender amounts", () => {
  it.each([
    [2_350_000, [2_350_000, 2_400_000, 2_500_000, 3_000_000, 5_000_000]],
    [100_000, [100_000, 500_000, 1_000_000, 5_000_000, 10_000_000]],
    [1_000_000, [1_000_000, 5_000_000, 10_000_000, 20_000_000]],
    [123, [123, 100_000, 500_000, 1_000_000, 5_000_000]],
    [0, [0]],
    [25_000_000, [25_000_000, 30_000_000, 40_000_000]],
  ])("%i", (total, want) => {
    const got = quickTenderAmounts(total);
    expect(got).toEqual(want);
    expect(new Set(got).size).toBe(got.length);
  });
});

it("quantities are typed back with a decimal comma", () => {
  expect([1500, 1000, 250, 1001, 0].map(qtyText)).toEqual(["1,5", "1", "0,25", "1,001", "0"]);
});

describe("the lines left after a body was booked (the lines sent, or an earlier cart booked under a lost reply)", () => {
  const cart = (...lines: [variantId: string, qty: number, modifierIds?: string[], note?: string][]): CartLine[] =>
    lines.reduce<CartLine[]>((c, [variantId, qty, modifierIds = [], note]) => addToCart(c, line({ variantId, qty, modifierIds, note })), []);
  const item = (variant_id: string, qty: number, modifier_ids: string[] = [], note?: string): SentItem => ({
    variant_id, qty, modifier_ids, ...(note ? { note } : {}),
  });
  it.each([
    ["everything booked, nothing added meanwhile: no line left", cart(["non", 1000]), [item("non", 1000)], []],
    ["a dish added meanwhile stays", cart(["non", 1000], ["choy", 1000]), [item("non", 1000)], [["choy", 1000]]],
    ["a booked line raised since keeps only the extra", cart(["non", 3000]), [item("non", 1000)], [["non", 2000]]],
    ["a booked line lowered since is gone", cart(["non", 1000]), [item("non", 2000)], []],
    ["a booked line removed since stays removed", cart(["choy", 500]), [item("non", 1000)], [["choy", 500]]],
    ["the same dish with other modifiers is another line", cart(["osh", 1000, ["m-katta"]]), [item("osh", 1000)], [["osh", 1000]]],
    ["modifiers match in any order", cart(["osh", 1000, ["m-1", "m-2"]]), [item("osh", 1000, ["m-2", "m-1"])], []],
    ["a note tells two lines of one dish apart", cart(["osh", 1000, [], "achchiq"], ["osh", 1000]), [item("osh", 1000)], [["osh", 1000]]],
    ["two booked items of one line are both taken", cart(["non", 3000]), [item("non", 1000), item("non", 1000)], [["non", 1000]]],
  ])("%s", (_what, lines, items, left) => {
    expect(withoutItems(lines, items).map((l) => [l.variantId, l.qty])).toEqual(left);
  });
});
