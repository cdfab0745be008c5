import { describe, expect, it } from "vitest";
import { signedMoney } from "@/components/shift-report-data";
import { branchRegisters, closeState, movementAmount, overCashBound, pickShift } from "../shift-rules";

describe("the till's shift", () => {
  const shifts = [
    { id: "s-1", branch_id: "b-1", number: 7 },
    { id: "s-2", branch_id: "b-2", number: 3 },
  ];
  it.each([
    ["the chosen branch's shift", shifts, "b-2", "s-2"],
    ["the first when the branch has none", shifts, "b-9", "s-1"],
    ["none without open shifts", [], "b-1", null],
  ])("%s", (_n, list, branch, id) => {
    expect(pickShift(list, branch)?.id ?? null).toBe(id);
  });

  it("offers only the active registers of the chosen branch", () => {
    const regs = [
      { id: "r-1", name: "1", branch_id: "b-1", is_active: true },
      { id: "r-2", name: "2", branch_id: "b-2", is_active: true },
      { id: "r-3", name: "3", branch_id: "b-1", is_active: false },
    ];
    expect(branchRegisters(regs, "b-1").map((r) => r.id)).toEqual(["r-1"]);
  });
});

describe("closing with a cash count", () => {
  const base = { note: "", expected: 150_000, refreshing: false, busy: false };
  it.each([
    ["counted equals expected: no note needed", { countedText: "1500" }, 0, false, false, true],
    ["one tiyin over needs a note", { countedText: "1500,01" }, 1, true, true, false],
    ["one tiyin short needs a note", { countedText: "1499,99" }, -1, true, true, false],
    ["a difference with its note closes", { countedText: "1400", note: "qaytim" }, -10_000, true, false, true],
    ["a blank note does not count", { countedText: "1400", note: "   " }, -10_000, true, true, false],
    ["text that does not parse", { countedText: "abc" }, 0, false, false, false],
    // No difference is shown without the report, so no missing note is named either.
    ["no report loaded yet", { countedText: "1500", expected: null }, 150_000, true, false, false],
    ["the report being fetched again", { countedText: "1500", refreshing: true }, 0, false, false, false],
    ["a request running", { countedText: "1500", busy: true }, 0, false, false, false],
  ])("%s", (_n, over, difference, noteRequired, noteMissing, canClose) => {
    const s = closeState({ ...base, ...over });
    expect([s.difference, s.noteRequired, s.noteMissing, s.canClose]).toEqual([difference, noteRequired, noteMissing, canClose]);
  });

  // More than 10 000 000 so'm over the expected is digits nobody counted (a scanned code): refused
  // whatever the note, with no difference shown.
  it.each<[string, string, boolean, boolean]>([
    ["10 000 000 so'm over, with its note", "10001500", false, true],
    ["a tiyin more", "10001500,01", true, false],
    ["an EAN-13's digits", "4601234567893", true, false],
    ["an EAN-8's digits", "96385074", true, false],
    ["any amount short", "0", false, true],
  ])("a count of %s", (_n, countedText, tooLarge, canClose) => {
    const s = closeState({ ...base, countedText, note: "farq" });
    expect([s.tooLarge, s.canClose, s.showDifference]).toEqual([tooLarge, canClose, !tooLarge]);
  });

  it("writes the difference with its sign", () => {
    expect(signedMoney(1)).toBe("+0,01\u00a0so'm");
    expect(signedMoney(-1)).toBe("-0,01\u00a0so'm");
    expect(signedMoney(0)).toBe("0\u00a0so'm");
  });
});

describe("a cash movement", () => {
  // The amount, the reason, what is sent, and whether the amount is refused as too large.
  it.each<[string, string, string, number | null, boolean]>([
    ["an amount and a reason", "50 000", "inkassatsiya", 5_000_000, false],
    ["an empty amount", "", "inkassatsiya", null, false],
    ["zero", "0", "inkassatsiya", null, false],
    ["text that does not parse", "5o", "inkassatsiya", null, false],
    ["a blank reason", "100", "  ", null, false],
    ["10 000 000 so'm, the most one movement takes", "10 000 000", "inkassatsiya", 1_000_000_000, false],
    ["a tiyin more", "10000000,01", "inkassatsiya", null, true],
    ["a scanned code's digits", "2900000000001", "inkassatsiya", null, true],
  ])("%s", (_n, amount, reason, result, tooLarge) => {
    expect(movementAmount(amount, reason)).toBe(result);
    expect(overCashBound(amount)).toBe(tooLarge);
  });
});
