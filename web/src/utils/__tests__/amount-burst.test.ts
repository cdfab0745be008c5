import { describe, expect, it } from "vitest";
import { createAmountBurstRule } from "../amount-burst";
import type { ScanKey } from "../scanner";

/** Each character `gap` ms after the one before, then `end` (Enter) `endGap` ms after the last. */
function keys(chars: string, gap: number, endGap = gap, end = "Enter", start = 1000): ScanKey[] {
  const ks: ScanKey[] = [...chars].map((key, i) => ({ key, timeStamp: start + i * gap }));
  ks.push({ key: end, timeStamp: start + (chars.length - 1) * gap + endGap });
  return ks;
}

function answers(ks: ScanKey[]): string[] {
  const rule = createAmountBurstRule();
  return ks.map((k) => rule.push(k)).filter((x): x is string => x !== null);
}

const CODE = "2900000000005";

describe("a scanner's burst in an amount field", () => {
  it.each<[string, ScanKey[], string[]]>([
    // A scanner at any speed up to three times the detector's gap.
    ["13 digits 5 ms apart", keys(CODE, 5), [CODE]],
    ["13 digits 50.7 ms apart, just past the detector's edge", keys(CODE, 50.7), [CODE]],
    ["13 digits 55 ms apart", keys(CODE, 55), [CODE]],
    ["13 digits 100 ms apart", keys(CODE, 100), [CODE]],
    ["13 digits 150 ms apart", keys(CODE, 150), [CODE]],
    ["an EAN-8 70 ms apart", keys("47800014", 70), ["47800014"]],
    ["ended by Tab", keys(CODE, 70, 70, "Tab"), [CODE]],
    ["one key late by 300 ms among quick ones", [
      ...keys("290000", 50).slice(0, 6), ...keys("0000005", 50, 50, "Enter", 1000 + 5 * 50 + 300),
    ], [CODE]],
    // A person.
    ["13 digits 160 ms apart", keys(CODE, 160), []],
    ["7 digits 20 ms apart: an amount, not a code", keys("1500000", 20), []],
    ["fast digits, then a person's pause before Enter", keys("15000000", 80, 1200), []],
    ["a space between the groups of a large amount", keys("15 000 000", 60), []],
    ["a comma before the tiyin", keys("1500000,50", 60), []],
    ["a pause of more than 600 ms starts the run anew", [
      ...keys("1234", 50).slice(0, 4), ...keys("5678901", 50, 50, "Enter", 2000),
    ], []],
    ["a key with Ctrl (a paste) ends the run", [
      ...keys("12345", 30).slice(0, 5), { key: "v", timeStamp: 1200, ctrlKey: true }, ...keys("678", 30, 30, "Enter", 1230),
    ], []],
    ["Backspace ends the run", [
      ...keys("1234567", 30).slice(0, 7), { key: "Backspace", timeStamp: 1210 }, ...keys("89", 30, 30, "Enter", 1240),
    ], []],
    ["Enter alone", [{ key: "Enter", timeStamp: 0 }], []],
  ])("%s", (_n, ks, want) => {
    expect(answers(ks)).toEqual(want);
  });

  it("each Enter ends its burst: two in a row are two, not one joined", () => {
    const second = keys("4780000000011", 60, 60, "Enter", 1000 + 12 * 60 + 60 + 40);
    expect(answers([...keys(CODE, 60), ...second])).toEqual([CODE, "4780000000011"]);
  });

  it("Shift changes nothing", () => {
    const ks = keys(CODE, 60);
    ks.splice(3, 0, { key: "Shift", timeStamp: 1000 + 2 * 60 + 1 });
    expect(answers(ks)).toEqual([CODE]);
  });
});
