import { describe, expect, it } from "vitest";
import { adjustment, minText, type AdjustMode } from "../adjust";
import type { StockRow } from "../types";

const row = (over: Partial<StockRow> = {}): StockRow => ({
  variant_id: "v-1", unit: "pcs", allow_fractional: false, on_hand_qty: 12_000, low_stock_qty: 5_000, ...over,
});
const run = (mode: AdjustMode, qty: string, min = "5", reason = "", r = row(), word = "Kirim") =>
  adjustment(r, { mode, qty, min, reason }, word);

describe("the adjustment dialog", () => {
  it.each([
    // mode, quantity, minimum, reason → message, type, qty, reason sent, after
    ["count", "10", "5", "sanaldi", null, "adjustment", -2_000, "sanaldi", 10_000],
    ["count", "10", "5", "", "needReason", "adjustment", -2_000, "", 10_000],
    ["count", "12", "5", "x", "nothing", "adjustment", 0, "x", 12_000],
    ["count", "0", "5", "buzilgan", null, "adjustment", -12_000, "buzilgan", 0],
    ["count", "abc", "5", "x", "needCount", "adjustment", 0, "x", null],
    ["receipt", "0", "5", "", "needQty", "receipt", 0, "Kirim", null],
    ["receipt", "3", "5", "", null, "receipt", 3_000, "Kirim", 15_000],
    ["receipt", "3", "5", "  ta'minotchi ", null, "receipt", 3_000, "ta'minotchi", 15_000],
    ["write_off", "2", "5", "", "needReason", "write_off", 2_000, "", 10_000],
    ["write_off", "2", "5", "muddati", null, "write_off", 2_000, "muddati", 10_000],
    ["receipt", "", "5", "", "nothing", "receipt", 0, "Kirim", null],
    ["receipt", "1,5", "5", "", "needQty", "receipt", 0, "Kirim", null],
  ] as const)("%s %j (min %j, reason %j) → %j", (mode, qty, min, reason, message, type, sent, why, after) => {
    const a = run(mode, qty, min, reason);
    expect(a.message).toBe(message);
    expect(a.body.items[0]).toEqual({ variant_id: "v-1", type, qty: sent });
    expect(a.reason).toBe(why);
    expect(a.after).toBe(after);
  });

  it("a new minimum alone sends qty 0 and the minimum, with the receipt's word as the reason", () => {
    const a = run("write_off", "", "", "");
    expect(a.message).toBeNull();
    expect(a.onlyMinimum).toBe(true);
    expect(a.body).toEqual({ reason: "Kirim", items: [{ variant_id: "v-1", type: "adjustment", qty: 0, low_stock_qty: null }] });
    expect(run("receipt", "", "", "", row(), "Приход").body.reason).toBe("Приход");
    expect(run("receipt", "", "0").body.items[0]).toEqual({ variant_id: "v-1", type: "adjustment", qty: 0, low_stock_qty: 0 });
  });

  it("a changed minimum rides along with a change, an unchanged one is left out", () => {
    expect(run("receipt", "2", "7").body.items[0]).toEqual({ variant_id: "v-1", type: "receipt", qty: 2_000, low_stock_qty: 7_000 });
    expect(run("receipt", "2", "5").body.items[0]).not.toHaveProperty("low_stock_qty");
    // Counting what is on hand while setting a new minimum is a change after all.
    expect(run("count", "12", "8", "x").message).toBeNull();
  });

  it.each([
    ["2,5", false, "badLow"],
    ["2,5", true, null],
    ["x", true, "badLow"],
  ] as const)("the minimum %j with fractions %s → %j", (min, fractions, message) => {
    expect(run("receipt", "1", min, "", row({ allow_fractional: fractions })).message).toBe(message);
  });

  it("warns, without blocking, when more is written off than is on hand", () => {
    const a = run("write_off", "8", "5", "singan", row({ on_hand_qty: 5_000 }));
    expect(a.overStock).toBe(true);
    expect(a.after).toBe(-3_000);
    expect(a.message).toBeNull();
    expect(run("write_off", "5", "5", "x", row({ on_hand_qty: 5_000 })).overStock).toBe(false);
  });

  it("reads fractional counts only for a product sold in fractions", () => {
    expect(run("count", "0,5", "5", "x", row({ allow_fractional: true, unit: "kg" })).body.items[0].qty).toBe(-11_500);
    expect(run("count", "0,5", "5", "x").message).toBe("needCount");
  });

  it.each([
    [5_000, "5"],
    [2_500, "2.5"],
    [125, "0.125"],
    [null, ""],
  ])("a minimum of %j milli-units is written %j", (milli, text) => {
    expect(minText(milli)).toBe(text);
  });
});
