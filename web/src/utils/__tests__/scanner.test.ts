import { describe, expect, it } from "vitest";
import { createAmountBurstRule, createBurstWatch, createScanDetector, hasCheckDigit, normalizeScannedCode, type BurstEnd, type ScanKey } from "../scanner";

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
    ["keys 50 ms apart as a coarse clock stamps them, a hair more", burst("4780000000017", 50.004, 200.04), ["4780000000017"]],
    ["keys 51 ms apart", burst("4780000000017", 51, 30), []],
    ["Enter 201 ms after the last digit", burst("4780000000017", 20, 201), []],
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

describe("keys the detector does not take for a scan are never lost", () => {
  // Each key with whether it went into a text field; what every Enter or Tab answered.
  function watch(keys: ScanKey[], inField: (k: ScanKey, i: number) => boolean = () => false): BurstEnd[] {
    const w = createBurstWatch();
    return keys.map((k, i) => w.push(k, inField(k, i))).filter((x): x is BurstEnd => x !== null);
  }
  const code = "4780000000017";

  it.each<[string, ScanKey[], BurstEnd[]]>([
    ["a scanner 40 ms apart is a scan", burst(code, 40, 40), [{ code }]],
    ["a scanner 60 ms apart comes back as missed", burst(code, 60, 60), [{ missed: code }]],
    ["Enter 250 ms after fast keys comes back as missed", burst(code, 20, 250), [{ missed: code }]],
    ["a page that stalled between the keys: missed, whatever the pauses", [
      ...burst("4780", 20, 0).slice(0, 4), ...burst("000000017", 20, 20, 5000),
    ], [{ missed: code }]],
    ["three letters typed by hand, shorter than any code", burst("abc", 300, 300), [{ missed: "abc" }]],
    ["Shift for a capital letter keeps the text", [
      { key: "Shift", timeStamp: 0 }, { key: "S", timeStamp: 100 }, { key: "u", timeStamp: 200 }, { key: "v", timeStamp: 300 },
      { key: "Tab", timeStamp: 400 },
    ], [{ missed: "Suv" }]],
    ["Enter alone, or after blanks only, answers nothing", [{ key: "Enter", timeStamp: 0 }, ...burst("  ", 100, 100, 500)], []],
    ["an arrow key between the keys and their Enter ends them", [
      ...burst("abcd", 100, 0).slice(0, 4), { key: "ArrowDown", timeStamp: 500 }, { key: "Enter", timeStamp: 600 },
    ], []],
    ["a key with Ctrl ends them", [
      ...burst("abcd", 100, 0).slice(0, 4), { key: "v", timeStamp: 500, ctrlKey: true }, { key: "Enter", timeStamp: 600 },
    ], []],
    ["each Enter answers only the keys since the last one", [...burst("ab", 100, 100), ...burst("cd", 100, 100, 2000)], [
      { missed: "ab" }, { missed: "cd" },
    ]],
  ])("%s", (_n, keys, want) => {
    expect(watch(keys)).toEqual(want);
  });

  it("keys that went into a text field are in that field, not missed; a scan there is still a scan", () => {
    const slow = burst(code, 100, 100);
    expect(watch(slow, (k) => k.key !== "Enter")).toEqual([]);
    expect(watch(burst(code, 20, 20), (k) => k.key !== "Enter")).toEqual([{ code }]);
    // Keys before a key into a field are dropped from the missed text: the field holds the rest.
    expect(watch(slow, (_k, i) => i === 5)).toEqual([{ missed: code.slice(6) }]);
  });

  it("reset forgets the keys as well as the burst", () => {
    const w = createBurstWatch();
    for (const k of burst("abcd", 100, 0).slice(0, 4)) w.push(k, false);
    w.reset();
    expect(w.push({ key: "Enter", timeStamp: 900 }, false)).toBeNull();
  });
});

/** Each character `gap` ms after the one before, then `end` (Enter) `endGap` ms after the last. */
function amountKeys(chars: string, gap: number, endGap = gap, end = "Enter", start = 1000): ScanKey[] {
  const ks: ScanKey[] = [...chars].map((key, i) => ({ key, timeStamp: start + i * gap }));
  ks.push({ key: end, timeStamp: start + (chars.length - 1) * gap + endGap });
  return ks;
}

function amountAnswers(ks: ScanKey[], known?: (code: string) => boolean): string[] {
  const rule = createAmountBurstRule(known);
  return ks.map((k) => rule.push(k)).filter((x): x is string => x !== null);
}

// An in-store EAN-13 with its check digit.
const AMOUNT_CODE = "2900000000001";

describe("a scanner's burst in an amount field", () => {
  it.each<[string, ScanKey[], string[]]>([
    // A scanner at any speed up to three times the detector's gap.
    ["13 digits 5 ms apart", amountKeys(AMOUNT_CODE, 5), [AMOUNT_CODE]],
    ["13 digits 50.7 ms apart, just past the detector's edge", amountKeys(AMOUNT_CODE, 50.7), [AMOUNT_CODE]],
    ["13 digits 55 ms apart", amountKeys(AMOUNT_CODE, 55), [AMOUNT_CODE]],
    ["13 digits 100 ms apart", amountKeys(AMOUNT_CODE, 100), [AMOUNT_CODE]],
    ["13 digits 150 ms apart", amountKeys(AMOUNT_CODE, 150), [AMOUNT_CODE]],
    ["an EAN-8 70 ms apart", amountKeys("47800014", 70), ["47800014"]],
    ["ended by Tab", amountKeys(AMOUNT_CODE, 70, 70, "Tab"), [AMOUNT_CODE]],
    ["a window that took no key for 900 ms in the middle of a 55 ms burst", [
      ...amountKeys("29000", 55).slice(0, 5), ...amountKeys("00000001", 10, 10, "Enter", 1000 + 4 * 55 + 900),
    ], [AMOUNT_CODE]],
    ["one key late by 300 ms among quick ones", [
      ...amountKeys("290000", 50).slice(0, 6), ...amountKeys("0000001", 50, 50, "Enter", 1000 + 5 * 50 + 300),
    ], [AMOUNT_CODE]],
    // A person.
    ["13 digits 160 ms apart", amountKeys(AMOUNT_CODE, 160), []],
    ["7 digits 20 ms apart: an amount, not a code", amountKeys("1500000", 20), []],
    ["fast digits of a code, then a person's pause before Enter", amountKeys("15000002", 80, 1200), []],
    ["digits typed before a pause of more than a second are not the burst's", [
      ...amountKeys("1234", 50).slice(0, 4), ...amountKeys("5678901", 50, 50, "Enter", 2300),
    ], []],
    ["a space between the groups of a large amount", amountKeys("15 000 000", 60), []],
    ["a comma before the tiyin", amountKeys("1500000,50", 60), []],
    ["a key with Ctrl (a paste) ends the run", [
      ...amountKeys("12345", 30).slice(0, 5), { key: "v", timeStamp: 1200, ctrlKey: true }, ...amountKeys("678", 30, 30, "Enter", 1230),
    ], []],
    ["Backspace ends the run", [
      ...amountKeys("1234567", 30).slice(0, 7), { key: "Backspace", timeStamp: 1210 }, ...amountKeys("89", 30, 30, "Enter", 1240),
    ], []],
    ["Enter alone", [{ key: "Enter", timeStamp: 0 }], []],
  ])("%s", (_n, ks, want) => {
    expect(amountAnswers(ks)).toEqual(want);
  });

  // The shop's catalog holds two codes that lack a check digit.
  const catalog = new Set(["4780000000011", "123456789"]);
  const inCatalog = (code: string) => catalog.has(code);
  it.each<[string, string, number, boolean]>([
    // A cashier's large amounts, at a scanner's pace: no check digit, so the cashier's.
    ["10 000 000 so'm typed quickly", "10000000", 100, false],
    ["10 000 000 so'm typed as fast as a scanner", "10000000", 55, false],
    ["15 000 000 so'm", "15000000", 141, false],
    ["a 13-digit amount with the wrong last digit", "2900000000005", 100, false],
    // Retail codes with their check digit, at a slow scanner's pace.
    ["an EAN-8", "47800014", 100, true],
    ["a UPC-A", "036000291452", 150, true],
    ["an EAN-13", "4780000000014", 50.7, true],
    ["an ITF-14", "10012345678902", 120, true],
    // Check digits count only in a retail code's lengths.
    ["9 digits whose sum would pass", "100000007", 100, false],
    ["an 11-digit amount", "10000000003", 100, false],
    ["15 digits", "100000000000007", 100, false],
    // A code of the catalog, check digit or not.
    ["a catalog's code without a check digit", "4780000000011", 100, true],
    ["a catalog's 9-digit code", "123456789", 150, true],
    // An amount that happens to pass the check is still the cashier's when typed slower than a scanner.
    ["10 000 007 so'm at 160 ms a key", "10000007", 160, false],
    ["10 000 007 so'm at 150 ms a key: no telling it from a scan", "10000007", 150, true],
    ["a catalog's code at 160 ms a key", "4780000000011", 160, false],
  ])("%s (%s at %s ms a key) is taken for a scan: %s", (_n, digits, gap, scan) => {
    expect(amountAnswers(amountKeys(digits, gap), inCatalog)).toEqual(scan ? [digits] : []);
  });

  it.each([
    ["47800014", true],
    ["47800015", false],
    ["4780000000014", true],
    ["4780000000011", false],
    ["036000291452", true],
    ["10012345678902", true],
    ["10012345678903", false],
    ["00000000", true],
    ["1000000", false],
    ["478000000000014", false],
    ["4780a0000014", false],
  ])("the check digit of %s holds: %s", (code, want) => expect(hasCheckDigit(code)).toBe(want));

  it("each Enter ends its burst: two in a row are two, not one joined", () => {
    const second = amountKeys("4780000000014", 60, 60, "Enter", 1000 + 12 * 60 + 60 + 40);
    expect(amountAnswers([...amountKeys(AMOUNT_CODE, 60), ...second])).toEqual([AMOUNT_CODE, "4780000000014"]);
  });

  it("Shift changes nothing", () => {
    const ks = amountKeys(AMOUNT_CODE, 60);
    ks.splice(3, 0, { key: "Shift", timeStamp: 1000 + 2 * 60 + 1 });
    expect(amountAnswers(ks)).toEqual([AMOUNT_CODE]);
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
