import { describe, expect, it } from "vitest";
import { formatQty, formatQtyShort, formatSignedQty, parseQty, qtyProblem } from "../qty";
import { formatPhone, formatPhoneInput } from "../phone";

const S = "\u00a0";

describe("quantities", () => {
  it.each([
    ["2", false, null],
    ["1,5", true, null],
    ["1,5", false, "whole"],
    ["1.25", false, "whole"],
    ["999999999", false, "tooLarge"],
    ["1000000", true, "tooLarge"],
    ["1234567,5", false, "tooLarge"],
    ["abc", false, "invalid"],
    ["0", false, "invalid"],
    ["1,2345", true, "invalid"],
    ["", false, "invalid"],
  ])("qtyProblem(%j, fractions %s) is %s", (text, fractional, want) => expect(qtyProblem(text, fractional)).toBe(want));

  it.each([
    [1500, "kg", `1,5${S}kg`],
    [3000, "pcs", `3${S}dona`],
    [1050, "kg", `1,05${S}kg`],
    [-250, "l", `-0,25${S}l`],
    [1_234_567, "m", `1${S}234,567${S}m`],
    [1, "portion", `0,001${S}porsiya`],
  ])("formatQty(%s, %s) gives %s", (milli, unit, want) => expect(formatQty(milli, unit)).toBe(want));

  it.each([
    [3000, "pcs", "3×"],
    [1500, "kg", `1,5${S}kg`],
  ])("formatQtyShort(%s, %s)", (milli, unit, want) => expect(formatQtyShort(milli, unit)).toBe(want));

  it.each([
    [2500, "+2,5"],
    [-1000, "-1"],
    [0, "0"],
  ])("formatSignedQty(%s)", (milli, want) => expect(formatSignedQty(milli)).toBe(want));

  it.each([
    ["1", false, 1000],
    ["0,25", true, 250],
    ["2.5", true, 2500],
    ["999999.999", true, 999_999_999],
    [" 7 ", false, 7000],
  ] as const)("parseQty(%j, %s) gives %s", (text, frac, want) => expect(parseQty(text, frac)).toBe(want));

  it.each([
    ["0", true],
    ["0,000", true],
    ["1234567", true],
    ["1,5", false],
    ["1,2345", true],
    ["-1", true],
    ["", true],
    ["1.", true],
  ] as const)("parseQty refuses %j (fractions %s)", (text, frac) => expect(parseQty(text, frac)).toBeNull());
});

describe("phone numbers", () => {
  it.each([
    [null, "—"],
    ["", "—"],
    ["+998901234567", "+998 90 123 45 67"],
    ["+99890123456", "+99890123456"],
    ["998901234567", "998901234567"],
    ["+7 999 000", "+7 999 000"],
  ])("formatPhone(%j)", (text, want) => expect(formatPhone(text)).toBe(want));

  it.each([
    ["901234567", "+998 90 123 45 67"],
    ["90", "+998 90"],
    ["9", "+998 9"],
    ["90 123", "+998 90 123"],
    ["+998901234567", "+998 90 123 45 67"],
    ["998901234567", "+998 90 123 45 67"],
    ["+9989012345678999", "+998 90 123 45 67"],
    ["+7 999", "+7999"],
    ["1234567890", "1234567890"],
    ["", ""],
    ["+998", "+998"],
  ])("formatPhoneInput(%j) gives %j", (text, want) => expect(formatPhoneInput(text)).toBe(want));
});
