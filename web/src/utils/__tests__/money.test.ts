import { describe, expect, it } from "vitest";
import { formatCompactMoney, formatMoney, groupDigits, parseMoney } from "../money";

const S = "\u00a0";

describe("formatMoney", () => {
  it.each([
    [0, `0${S}so'm`],
    [-50, `-0,50${S}so'm`],
    [100, `1${S}so'm`],
    [150_000, `1${S}500${S}so'm`],
    [12_345_678, `123${S}456,78${S}so'm`],
    [-100_000_005, `-1${S}000${S}000,05${S}so'm`],
    [Number.MAX_SAFE_INTEGER, `90${S}071${S}992${S}547${S}409,91${S}so'm`],
  ])("%s tiyin gives %s", (tiyin, want) => {
    expect(formatMoney(tiyin)).toBe(want);
  });

  it.each([[1.5], [NaN], [Infinity], [Number.MAX_SAFE_INTEGER + 1], ["100" as unknown as number]])(
    "refuses %s with a range error",
    (bad) => {
      expect(() => formatMoney(bad)).toThrow(RangeError);
      expect(() => formatMoney(bad)).toThrow("amount must be a safe integer number of tiyin, got " + String(bad));
    },
  );
});

describe("parseMoney", () => {
  it.each([
    ["1 500", 150_000],
    [`1${S}500`, 150_000],
    ["1\u202f500", 150_000],
    ["1500,5", 150_050],
    ["1500.5", 150_050],
    ["0,05", 5],
    ["0", 0],
    ["  42 ", 4200],
    ["90071992547409,91", Number.MAX_SAFE_INTEGER],
  ])("%j gives %s tiyin", (text, want) => {
    expect(parseMoney(text)).toBe(want);
  });

  it.each([["1,5,0"], ["-5"], ["1,555"], [""], ["   "], ["abc"], [",5"], ["1e3"], ["90071992547409,92"], ["1.5,0"]])(
    "refuses %j",
    (text) => {
      expect(parseMoney(text)).toBeNull();
    },
  );

  it("round-trips safe integers through formatting and parsing", () => {
    const values = [0, 1, 9, 10, 99, 100, 101, 12_345, 1_000_000, 987_654_321, 2 ** 40 + 7, Number.MAX_SAFE_INTEGER];
    for (const v of values) {
      const text = formatMoney(v).replace(`${S}so'm`, "");
      expect(parseMoney(text)).toBe(v);
    }
  });
});

describe("groupDigits and formatCompactMoney", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, `1${S}000`],
    [-1234567.9, `1${S}234${S}567`],
  ])("groupDigits(%s)", (n, want) => expect(groupDigits(n)).toBe(want));

  it.each([
    [150_000, "2 ming"],
    [250_000_000, "2,5 mln"],
    [99_900, "999"],
    [350_000_000_000, "3,5 mlrd"],
    [-250_000_000, "-2,5 mln"],
  ])("formatCompactMoney(%s) gives %s", (tiyin, want) => expect(formatCompactMoney(tiyin)).toBe(want));
});
