import { describe, expect, it } from "vitest";
import type { ModifierGroup } from "../catalog-types";
import { chosenModifiers, groupsOutOfRange, productGroups, stepQtyText, toggleModifier } from "../product-choice";

const size: ModifierGroup = {
  id: "g-size",
  name: "Hajmi",
  min_select: 1,
  max_select: 1,
  modifiers: [
    { id: "s", name: "Kichik", price_delta_amount: 0 },
    { id: "l", name: "Katta", price_delta_amount: 500_000 },
  ],
};
const extras: ModifierGroup = {
  id: "g-extra",
  name: "Qo'shimcha",
  min_select: 0,
  max_select: 2,
  modifiers: [
    { id: "e1", name: "Pishloq", price_delta_amount: 300_000 },
    { id: "e2", name: "Qazi", price_delta_amount: 900_000 },
    { id: "e3", name: "Tuxum", price_delta_amount: 200_000 },
  ],
};

describe("modifier choice", () => {
  it("a product's groups keep the catalog's order, whatever the product lists", () => {
    const p = { id: "p", name: "Osh", unit: "portion", modifier_group_ids: ["g-extra", "g-size", "g-gone"] };
    expect(productGroups(p, [size, extras]).map((g) => g.id)).toEqual(["g-size", "g-extra"]);
    expect(productGroups({ id: "p", name: "Osh", unit: "pcs" }, [size])).toEqual([]);
  });

  it("a group of one blocks until chosen, and another choice replaces the first", () => {
    let c = {};
    expect(groupsOutOfRange([size], c)).toEqual([size]);
    c = toggleModifier(c, size, "s");
    expect(groupsOutOfRange([size], c)).toEqual([]);
    c = toggleModifier(c, size, "l");
    expect(c).toEqual({ "g-size": ["l"] });
    c = toggleModifier(c, size, "l");
    expect(groupsOutOfRange([size], c)).toEqual([size]);
  });

  it("a full group ignores a third click; unchoosing one lets another in", () => {
    let c = toggleModifier(toggleModifier({}, extras, "e3"), extras, "e1");
    expect(toggleModifier(c, extras, "e2")).toBe(c);
    c = toggleModifier(toggleModifier(c, extras, "e3"), extras, "e2");
    expect(c["g-extra"]).toEqual(["e1", "e2"]);
  });

  it("chosen modifiers come in catalog order, not click order", () => {
    const c = toggleModifier(toggleModifier(toggleModifier({}, extras, "e3"), extras, "e1"), size, "l");
    expect(chosenModifiers([size, extras], c).map((m) => [m.id, m.delta])).toEqual([
      ["l", 500_000],
      ["e1", 300_000],
      ["e3", 200_000],
    ]);
  });
});

describe("quantity steps", () => {
  it.each([
    ["1", false, -1, null],
    ["1", false, 1, "2"],
    ["0,5", true, -1, null],
    ["0,5", true, 1, "1"],
    ["1,25", true, 1, "1,75"],
    ["abc", false, 1, "1"],
    ["2.5", false, 1, "1"],
  ] as const)("%s (fractional %s) step %i → %s", (text, fractional, dir, want) => {
    expect(stepQtyText(text, fractional, dir)).toBe(want);
  });
});
