import { describe, expect, it } from "vitest";
import jsQR from "jsqr";
import { create, type QRCodeSegment } from "qrcode";
import { QR_QUIET, qrMatrix, type QrMatrix, type QrMode } from "../qr-code";

/** The symbol drawn as the page draws it (quiet zone included), 4 px a module, as RGBA. */
function render(m: QrMatrix, scale = 4) {
  const side = (m.size + 2 * QR_QUIET) * scale;
  const px = new Uint8ClampedArray(side * side * 4).fill(255);
  for (let r = 0; r < m.size; r++) {
    for (let c = 0; c < m.size; c++) {
      if (!m.dark(r, c)) continue;
      for (let y = 0; y < scale; y++) {
        for (let x = 0; x < scale; x++) {
          const i = (((r + QR_QUIET) * scale + y) * side + (c + QR_QUIET) * scale + x) * 4;
          px[i] = px[i + 1] = px[i + 2] = 0;
        }
      }
    }
  }
  return { px, side };
}

function decode(m: QrMatrix) {
  const { px, side } = render(m);
  const got = jsQR(px, side, side, { inversionAttempts: "dontInvert" });
  if (!got) throw new Error("the symbol does not decode");
  return got;
}

/** Level and mask read back from the symbol's format bits beside the top-left finder. */
function formatInfo(m: QrMatrix) {
  const cols = [0, 1, 2, 3, 4, 5, 7, 8];
  let bits = 0;
  for (const c of cols) bits = (bits << 1) | (m.dark(8, c) ? 1 : 0);
  for (const r of [7, 5, 4, 3, 2, 1, 0]) bits = (bits << 1) | (m.dark(r, 8) ? 1 : 0);
  bits ^= 0b101010000010010;
  return { level: bits >> 13, mask: (bits >> 10) & 7 };
}

/**
 * The standard's penalty of a masked symbol: runs of five or more, 2×2 blocks,
 * finder-like 1:1:3:1:1 runs beside four light modules of the symbol, and the dark
 * share's distance from one half in steps of 5 %. The area outside the symbol is no
 * light module here, as lean-qr and the qrcode package read the rule (ZXing counts it
 * as light; either way every mask draws a symbol that reads).
 */
function qrPenalty(size: number, dark: (row: number, col: number) => boolean): number {
  let points = 0;
  const line = (get: (i: number) => boolean) => {
    let run = 1;
    for (let i = 1; i <= size; i++) {
      if (i < size && get(i) === get(i - 1)) {
        run++;
        continue;
      }
      if (run >= 5) points += run - 2;
      run = 1;
    }
    const light = (i: number) => i >= 0 && i < size && !get(i);
    for (let i = 0; i + 7 <= size; i++) {
      if (!(get(i) && light(i + 1) && get(i + 2) && get(i + 3) && get(i + 4) && light(i + 5) && get(i + 6))) continue;
      if (light(i - 1) && light(i - 2) && light(i - 3) && light(i - 4)) points += 40;
      if (light(i + 7) && light(i + 8) && light(i + 9) && light(i + 10)) points += 40;
    }
  };
  let darkCount = 0;
  for (let r = 0; r < size; r++) {
    line((c) => dark(r, c));
    line((c) => dark(c, r));
    for (let c = 0; c < size; c++) {
      const v = dark(r, c);
      if (v) darkCount++;
      if (r + 1 < size && c + 1 < size && dark(r + 1, c) === v && dark(r, c + 1) === v && dark(r + 1, c + 1) === v) {
        points += 3;
      }
    }
  }
  const total = size * size;
  points += Math.floor(Math.abs(20 * darkCount - 10 * total) / total) * 10;
  return points;
}

/** The modules row by row, "1" dark, as the reference lays them out. */
const modules = (m: QrMatrix) =>
  Array.from({ length: m.size * m.size }, (_, i) => (m.dark(Math.floor(i / m.size), i % m.size) ? 1 : 0)).join("");

describe("QR symbols", () => {
  it.each([
    ["numeric", "2000000000017", "numeric", 1],
    ["numeric, 34 digits still fit version 1", "1".repeat(34), "numeric", 1],
    ["numeric, 35 digits need version 2", "1".repeat(35), "numeric", 2],
    ["alphanumeric SKU", "SKU-0042/A", "alphanumeric", 1],
    ["alphanumeric, 20 characters fit version 1", "A".repeat(20), "alphanumeric", 1],
    ["lower case is byte mode", "sku-0042", "byte", 1],
    ["Cyrillic text in UTF-8", "Сомса с мясом · 1 шт", "byte", 3],
    ["an address", "https://ofd.soliq.uz/check?t=UZ191211000001&r=123&c=20240105120000&s=123456789012", "byte", 5],
  ] as const)("%s decodes back from one segment", (_name, value, mode, version) => {
    const m = qrMatrix(value);
    const got = decode(m);
    expect(got.data).toBe(value);
    expect(got.version).toBe(version);
    expect(m.version).toBe(version);
    expect(got.chunks.map((c) => c.type)).toEqual([mode]);
    expect(formatInfo(m).level).toBe(0); // 00 is level M
  });

  it.each(["2000000000017", "SKU-0042/A", "Сомса с мясом", "pelvarok:v:42", "https://ofd.soliq.uz/check?t=UZ191211000001&r=123&c=20240105120000&s=123456789012"])(
    "%s carries, in its format bits, the mask of the lowest penalty of all eight",
    (value) => {
      const m = qrMatrix(value);
      const scores = Array.from({ length: 8 }, (_, mask) => {
        const s = create([{ data: value, mode: m.mode } as QRCodeSegment], { errorCorrectionLevel: "M", maskPattern: mask as 0 });
        const { size, data } = s.modules;
        return qrPenalty(size, (r, c) => data[r * size + c] === 1);
      });
      expect(scores[formatInfo(m).mask]).toBe(Math.min(...scores));
    },
  );
});

// The standard's rule that the mask check above measures by.
describe("mask penalty", () => {
  const grid = (rows: string[]) => (r: number, c: number) => rows[r][c] === "#";
  it.each([
    // 5x5: every row and column is one run of five (3 each) and 16 dark 2x2 blocks (3 each); all dark: +100.
    ["all dark", ["#####", "#####", "#####", "#####", "#####"], 10 * 3 + 16 * 3 + 100],
    // Stripes: rows alternate, columns never run; no block; 3 of 5 rows dark = 60 %: +20.
    ["row stripes", ["#####", ".....", "#####", ".....", "#####"], 5 * 3 + 20],
    // A finder-like run with four light modules on either side: 40 a side. Rows: 14 light runs
    // of 15 (13 each); columns: five runs of 14 (12 each) and ten of 15 (13 each); 188 light
    // blocks; 5 dark of 225: 9 steps of 5 % from one half.
    ["a finder-like run, light on both sides", ["....#.###.#....", ...Array(14).fill(".".repeat(15))], 14 * 13 + 80 + 5 * 12 + 10 * 13 + 188 * 3 + 90],
    // At the symbol's edge only the side with four light modules of its own scores. Rows: 10
    // light runs of 11 (9 each); columns: five runs of 10 (8 each) and six of 11 (9 each); 93
    // light blocks; 5 dark of 121: 9 steps.
    ["a finder-like run at the edge", ["#.###.#....", ...Array(10).fill("...........")], 10 * 9 + 40 + 5 * 8 + 6 * 9 + 93 * 3 + 90],
  ])("%s", (_name, rows, want) => {
    expect(qrPenalty(rows.length, grid(rows))).toBe(want);
  });
});

describe("the encoder", () => {
  it("refuses what no version holds", () => {
    expect(() => qrMatrix("x".repeat(2332))).toThrow();
  });

  // The qrcode package serves as the reference: the symbols agree module for module, at lengths
  // from one character up to the largest version's capacity at level M in each mode (all three
  // widths of the length field, one block and many of two lengths, alignment and version bits),
  // under the mask each symbol carries; all eight masks are met.
  it("draws symbols of every mode from version 1 to 40 as the reference does", () => {
    const texts: [QrMode, string, number][] = [
      ["numeric", "3141592653589793238462643383279502884197", 5596],
      ["alphanumeric", "PELVAROK-2026/ZAVIV: $9*+.", 3391],
      ["byte", "Сомса с мясом · 1 шт; https://ofd.soliq.uz/check?t=", 2331],
    ];
    const masks = new Set<number>();
    for (const [mode, pattern, most] of texts) {
      const versions = new Set<number>();
      for (let length = 1; length <= most; length = length === most ? most + 1 : Math.min(most, Math.max(length + 1, Math.floor(length * 1.1)))) {
        let value = pattern.repeat(Math.ceil(length / pattern.length)).slice(0, length);
        // A byte text as long as the capacity counts its letters, the capacity bytes: trim to fit.
        while (new TextEncoder().encode(value).length > most) value = value.slice(0, -1);
        const m = qrMatrix(value);
        const { level, mask } = formatInfo(m);
        const ref = create([{ data: value, mode } as QRCodeSegment], { errorCorrectionLevel: "M", maskPattern: mask as 0 });
        expect([m.mode, level, m.version]).toEqual([mode, 0, ref.version]);
        expect(modules(m), `${mode}, ${length} long`).toBe(ref.modules.data.join(""));
        versions.add(m.version);
        masks.add(mask);
      }
      expect(versions.size, mode).toBeGreaterThan(30);
      expect(versions.has(1) && versions.has(40), mode).toBe(true);
    }
    expect(masks.size).toBe(8);
  });
});
