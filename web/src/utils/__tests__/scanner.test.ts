import { describe, expect, it } from "vitest";
import { createScanDetector, normalizeScannedCode, type ScanKey } from "../scanner";

function burst(chars: string, gap: number, endGap: number, start = 1000): ScanKey[] {
  const keys: ScanKey[] = [...chars].map((key, i) => ({ key, timeStamp: start + i * gap }));
  keys.push({ key: "Enter", timeStamp: start + (chars.length - 1) * gap + endGap });
  return keys;
}

function run(keys: ScanKey[], minLength?: number, maxGap?: number): (string | null)[] {
  const d = createScanDetector(minLength, maxGap);
  return keys.map((k) => d.push(k)).filter((x) => x !== null);
}

describe("scan detector", () => {
  it.each([
    ["13 digits 20 ms apart, Enter 30 ms later", burst("4780000000017", 20, 30), ["4780000000017"]],
    ["the same digits 80 ms apart", burst("4780000000017", 80, 30), []],
    ["Enter 250 ms after the last digit", burst("4780000000017", 20, 250), []],
    ["Enter exactly 200 ms after the last digit", burst("4780000000017", 20, 200), ["4780000000017"]],
    ["3 digits never make a code", burst("478", 5, 5), []],
    ["a Tab ends a burst too", [...burst("ABCD", 10, 10).slice(0, 4), { key: "Tab", timeStamp: 1040 }], ["ABCD"]],
  ])("%s", (_n, keys, want) => {
    expect(run(keys)).toEqual(want);
  });

  it("a pause longer than 200 ms starts the buffer anew", () => {
    const keys: ScanKey[] = [
      { key: "1", timeStamp: 0 },
      { key: "2", timeStamp: 10 },
      ...burst("5678", 10, 10, 500),
    ];
    expect(run(keys)).toEqual(["5678"]);
  });

  it("a key pressed with Ctrl resets, Shift alone changes nothing", () => {
    const withCtrl: ScanKey[] = [
      { key: "1", timeStamp: 0 }, { key: "2", timeStamp: 10 },
      { key: "c", timeStamp: 20, ctrlKey: true },
      { key: "3", timeStamp: 30 }, { key: "4", timeStamp: 40 }, { key: "Enter", timeStamp: 50 },
    ];
    expect(run(withCtrl)).toEqual([]);
    const withShift: ScanKey[] = [
      { key: "A", timeStamp: 0 }, { key: "Shift", timeStamp: 5 }, { key: "B", timeStamp: 10 },
      { key: "C", timeStamp: 20 }, { key: "D", timeStamp: 30 }, { key: "Enter", timeStamp: 40 },
    ];
    expect(run(withShift)).toEqual(["ABCD"]);
  });

  it("an arrow key resets the buffer", () => {
    const keys: ScanKey[] = [
      { key: "1", timeStamp: 0 }, { key: "2", timeStamp: 10 }, { key: "ArrowLeft", timeStamp: 20 },
      { key: "3", timeStamp: 30 }, { key: "4", timeStamp: 40 }, { key: "5", timeStamp: 50 }, { key: "Enter", timeStamp: 60 },
    ];
    expect(run(keys)).toEqual([]);
  });
});

describe("normalizeScannedCode", () => {
  it.each([
    ["pelvarok:v:V-123", "V-123"],
    ["PELVAROK:V:abc", "abc"],
    ["pelvarok:P-9", "P-9"],
    ["  4780000000017 ", "4780000000017"],
    ["https://dokon.pelvarok.uz/p/ITEM-7?code=Z9", "Z9"],
    ["HTTPS://dokon.pelvarok.uz/p/ITEM%207/", "ITEM 7"],
    ["http://x.uz/", "http://x.uz/"],
    ["https://", "https://"],
    ["pelvarok:", "pelvarok:"],
  ])("%j gives %j", (text, want) => expect(normalizeScannedCode(text)).toBe(want));
});
