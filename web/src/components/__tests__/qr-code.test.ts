import { describe, expect, it } from "vitest";
import jsQR from "jsqr";
import { create, type QRCodeSegment } from "qrcode";
import { QR_QUIET, qrBase, qrMasked, qrMatrix, qrPenalty, type QrMask, type QrMatrix, type QrMode } from "../QrCode";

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

  it.each(["2000000000017", "SKU-0042/A", "Сомса с мясом", "pelvarok:v:42"])(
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

describe("mask penalty", () => {
  const grid = (rows: string[]) => (r: number, c: number) => rows[r][c] === "#";
  it.each([
    // 5x5: every row and column is one run of five (3 each) and 16 dark 2x2 blocks (3 each); all dark: +100.
    ["all dark", ["#####", "#####", "#####", "#####", "#####"], 10 * 3 + 16 * 3 + 100],
    // Stripes: rows alternate, columns never run; no block; 3 of 5 rows dark = 60 %: +20.
    ["row stripes", ["#####", ".....", "#####", ".....", "#####"], 5 * 3 + 20],
  ])("%s", (_name, rows, want) => {
    expect(qrPenalty(rows.length, grid(rows))).toBe(want);
  });

  it("a finder-like run scores 40 for each side with four light modules, the border counting as light", () => {
    const rows = ["#.###.#....", ...Array(10).fill("...........")];
    // rows: 10 light runs of 11 (9 each); the pattern, light on both sides: 80;
    // columns: five runs of 10 (8 each) and six of 11 (9 each); 93 light blocks;
    // 5 dark of 121: 9 steps of 5 % from one half.
    expect(qrPenalty(11, grid(rows))).toBe(90 + 80 + 40 + 54 + 93 * 3 + 90);
  });
});

describe("the encoder", () => {
  it("refuses what no version holds", () => {
    expect(() => qrMatrix("x".repeat(2332))).toThrow();
  });

  // The qrcode package serves as the reference: the symbols agree module for module, at lengths
  // from one character up to the largest version's capacity at level M (all three widths of the
  // length field, one block and many of two lengths, alignment and version bits), each length
  // under another of the eight masks.
  const texts: [QrMode, string, number][] = [
    ["numeric", "3141592653589793238462643383279502884197", 5596],
    ["alphanumeric", "PELVAROK-2026/ZAVIV: $9*+.", 3391],
    ["byte", "Сомса с мясом · 1 шт; https://ofd.soliq.uz/check?t=", 2331],
  ];
  it.each(texts)("draws %s symbols from version 1 to 40 as the reference does", (mode, pattern, most) => {
    const versions = new Set<number>();
    let n = 0;
    for (let length = 1; length <= most; length = length === most ? most + 1 : Math.min(most, Math.max(length + 1, Math.floor(length * 1.1)))) {
      let value = pattern.repeat(Math.ceil(length / pattern.length)).slice(0, length);
      // A byte text as long as the capacity counts its letters, the capacity bytes: trim to fit.
      while (new TextEncoder().encode(value).length > most) value = value.slice(0, -1);
      const mask = (n++ % 8) as QrMask;
      const base = qrBase(value, mode);
      const ref = create([{ data: value, mode } as QRCodeSegment], { errorCorrectionLevel: "M", maskPattern: mask });
      expect(base.version).toBe(ref.version);
      expect(qrMasked(base, mask).join("")).toBe(ref.modules.data.join(""));
      versions.add(base.version);
    }
    expect(versions.size).toBeGreaterThan(30);
    expect(versions.has(1) && versions.has(40)).toBe(true);
  });
});
