/*
 * The QR code of a text, drawn as an inline SVG: the symbol at level M of one segment, built as the
 * standard (ISO/IEC 18004) builds it, with the mask of the lowest penalty. The page needs no more
 * than that, and a general encoder (mixed segments, kanji, the four levels, its own renderers)
 * would triple this file, which only the screens that show a receipt or a product's code load.
 */
import { useMemo } from "react";

export type QrMode = "numeric" | "alphanumeric" | "byte";
export type QrMask = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7;

/** A symbol before its mask: the modules and which of them the data may not change. */
export interface QrBase {
  version: number;
  size: number;
  dark: Uint8Array;
  fixed: Uint8Array;
}

const MODE_BITS: Record<QrMode, number> = { numeric: 0b0001, alphanumeric: 0b0010, byte: 0b0100 };
const ALPHANUMERIC_SET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Level M, per version (index 0 unused): error correction codewords in each block, and blocks.
const ECC_PER_BLOCK = [0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26, 26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28];
const BLOCKS = [0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16, 17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49];

/** The length field's width: it grows at versions 10 and 27. */
function countBits(mode: QrMode, version: number): number {
  const band = version < 10 ? 0 : version < 27 ? 1 : 2;
  return { numeric: [10, 12, 14], alphanumeric: [9, 11, 13], byte: [8, 16, 16] }[mode][band];
}

/** Modules left for data and error correction once the finders, timing, alignment and format are drawn. */
function rawDataModules(version: number): number {
  let n = (16 * version + 128) * version + 64;
  if (version >= 2) {
    const align = Math.floor(version / 7) + 2;
    n -= (25 * align - 10) * align - 55;
    if (version >= 7) n -= 36;
  }
  return n;
}

function dataCodewords(version: number): number {
  return Math.floor(rawDataModules(version) / 8) - ECC_PER_BLOCK[version] * BLOCKS[version];
}

class Bits {
  readonly bits: number[] = [];
  put(value: number, length: number) {
    for (let i = length - 1; i >= 0; i--) this.bits.push((value >>> i) & 1);
  }
}

/** The segment's content bits and its length as the length field counts it. */
function segmentData(value: string, mode: QrMode): { data: Bits; count: number } {
  const data = new Bits();
  if (mode === "numeric") {
    for (let i = 0; i < value.length; i += 3) {
      const group = value.slice(i, i + 3);
      data.put(Number(group), group.length * 3 + 1);
    }
    return { data, count: value.length };
  }
  if (mode === "alphanumeric") {
    for (let i = 0; i < value.length; i += 2) {
      const a = ALPHANUMERIC_SET.indexOf(value[i]);
      if (i + 1 < value.length) data.put(a * 45 + ALPHANUMERIC_SET.indexOf(value[i + 1]), 11);
      else data.put(a, 6);
    }
    return { data, count: value.length };
  }
  const bytes = new TextEncoder().encode(value);
  for (const b of bytes) data.put(b, 8);
  return { data, count: bytes.length };
}

/** The smallest version that holds the segment and its data codewords, padded as the standard pads them. */
function encodeData(value: string, mode: QrMode): { version: number; codewords: number[] } {
  const { data, count } = segmentData(value, mode);
  for (let version = 1; version <= 40; version++) {
    const capacity = dataCodewords(version) * 8;
    const bits = new Bits();
    bits.put(MODE_BITS[mode], 4);
    if (count >= 2 ** countBits(mode, version)) continue;
    bits.put(count, countBits(mode, version));
    bits.bits.push(...data.bits);
    if (bits.bits.length > capacity) continue;
    bits.put(0, Math.min(4, capacity - bits.bits.length));
    bits.put(0, (8 - (bits.bits.length % 8)) % 8);
    for (let pad = 0xec; bits.bits.length < capacity; pad ^= 0xec ^ 0x11) bits.put(pad, 8);
    const codewords: number[] = [];
    for (let i = 0; i < bits.bits.length; i += 8) codewords.push(bits.bits.slice(i, i + 8).reduce((a, b) => (a << 1) | b, 0));
    return { version, codewords };
  }
  throw new Error("the text is too long for a QR symbol");
}

/** Product in GF(256) modulo x^8 + x^4 + x^3 + x^2 + 1. */
function gfMultiply(x: number, y: number): number {
  let z = 0;
  for (let i = 7; i >= 0; i--) {
    z = (z << 1) ^ ((z >>> 7) * 0x11d);
    z ^= ((y >>> i) & 1) * x;
  }
  return z;
}

/** The Reed–Solomon generator of the degree, highest term left out. */
function rsGenerator(degree: number): number[] {
  const g: number[] = new Array(degree - 1).fill(0).concat([1]);
  let root = 1;
  for (let i = 0; i < degree; i++) {
    for (let j = 0; j < g.length; j++) {
      g[j] = gfMultiply(g[j], root);
      if (j + 1 < g.length) g[j] ^= g[j + 1];
    }
    root = gfMultiply(root, 2);
  }
  return g;
}

function rsRemainder(data: number[], generator: number[]): number[] {
  const r = generator.map(() => 0);
  for (const b of data) {
    const factor = b ^ (r.shift() as number);
    r.push(0);
    generator.forEach((coef, i) => (r[i] ^= gfMultiply(coef, factor)));
  }
  return r;
}

/** Data and error correction codewords, split into blocks and interleaved. */
function withErrorCorrection(version: number, data: number[]): number[] {
  const blocks = BLOCKS[version];
  const eccLength = ECC_PER_BLOCK[version];
  const raw = Math.floor(rawDataModules(version) / 8);
  const shortBlocks = blocks - (raw % blocks);
  const shortLength = Math.floor(raw / blocks);
  const generator = rsGenerator(eccLength);
  const all: number[][] = [];
  for (let i = 0, k = 0; i < blocks; i++) {
    const part = data.slice(k, k + shortLength - eccLength + (i < shortBlocks ? 0 : 1));
    k += part.length;
    const ecc = rsRemainder(part, generator);
    // A short block gets a placeholder where the long ones carry one more data codeword.
    if (i < shortBlocks) part.push(-1);
    all.push(part.concat(ecc));
  }
  const out: number[] = [];
  for (let i = 0; i < all[0].length; i++) for (const block of all) if (block[i] >= 0) out.push(block[i]);
  return out;
}

/** Centres of the alignment patterns along either axis. */
function alignmentCentres(version: number, size: number): number[] {
  if (version === 1) return [];
  const count = Math.floor(version / 7) + 2;
  const step = Math.floor((version * 8 + count * 3 + 5) / (count * 4 - 4)) * 2;
  const centres = [6];
  for (let pos = size - 7; centres.length < count; pos -= step) centres.splice(1, 0, pos);
  return centres;
}

/** Format bits: level M (00) and the mask, with their BCH code, masked by 101010000010010. */
function formatBits(mask: QrMask): number {
  let rem: number = mask;
  for (let i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >>> 9) * 0x537);
  return ((mask << 10) | rem) ^ 0x5412;
}

function versionBits(version: number): number {
  let rem = version;
  for (let i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >>> 11) * 0x1f25);
  return (version << 12) | rem;
}

/** The unmasked symbol of the value in one segment of the mode; `dark` is indexed row * size + column. */
export function qrBase(value: string, mode: QrMode): QrBase {
  const { version, codewords } = encodeData(value, mode);
  const size = version * 4 + 17;
  const dark = new Uint8Array(size * size);
  const fixed = new Uint8Array(size * size);
  const set = (row: number, col: number, on: boolean) => {
    dark[row * size + col] = on ? 1 : 0;
    fixed[row * size + col] = 1;
  };

  for (let i = 0; i < size; i++) {
    set(6, i, i % 2 === 0);
    set(i, 6, i % 2 === 0);
  }
  for (const [r, c] of [[3, 3], [3, size - 4], [size - 4, 3]]) {
    for (let dr = -4; dr <= 4; dr++) {
      for (let dc = -4; dc <= 4; dc++) {
        const ring = Math.max(Math.abs(dr), Math.abs(dc));
        if (r + dr >= 0 && r + dr < size && c + dc >= 0 && c + dc < size) set(r + dr, c + dc, ring !== 2 && ring !== 4);
      }
    }
  }
  const centres = alignmentCentres(version, size);
  const last = centres.length - 1;
  centres.forEach((r, i) =>
    centres.forEach((c, j) => {
      if ((i === 0 && j === 0) || (i === 0 && j === last) || (i === last && j === 0)) return;
      for (let dr = -2; dr <= 2; dr++) for (let dc = -2; dc <= 2; dc++) set(r + dr, c + dc, Math.max(Math.abs(dr), Math.abs(dc)) !== 1);
    }),
  );
  // The format areas are reserved now and written with the mask.
  drawFormat(dark, fixed, size, 0);
  if (version >= 7) {
    const bits = versionBits(version);
    for (let i = 0; i < 18; i++) {
      const on = ((bits >>> i) & 1) === 1;
      set(Math.floor(i / 3), size - 11 + (i % 3), on);
      set(size - 11 + (i % 3), Math.floor(i / 3), on);
    }
  }

  // The codewords, two columns at a time from the right, up then down, skipping the timing column.
  const all = withErrorCorrection(version, codewords);
  let bit = 0;
  for (let right = size - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    const upward = ((right + 1) & 2) === 0;
    for (let step = 0; step < size; step++) {
      const row = upward ? size - 1 - step : step;
      for (const col of [right, right - 1]) {
        if (fixed[row * size + col] || bit >= all.length * 8) continue;
        dark[row * size + col] = (all[bit >>> 3] >>> (7 - (bit & 7))) & 1;
        bit++;
      }
    }
  }
  return { version, size, dark, fixed };
}

function drawFormat(dark: Uint8Array, fixed: Uint8Array, size: number, mask: QrMask) {
  const bits = formatBits(mask);
  const set = (row: number, col: number, i: number) => {
    dark[row * size + col] = (bits >>> i) & 1;
    fixed[row * size + col] = 1;
  };
  for (let i = 0; i <= 5; i++) set(i, 8, i);
  set(7, 8, 6);
  set(8, 8, 7);
  set(8, 7, 8);
  for (let i = 9; i < 15; i++) set(8, 14 - i, i);
  for (let i = 0; i < 8; i++) set(8, size - 1 - i, i);
  for (let i = 8; i < 15; i++) set(size - 15 + i, 8, i);
  // The dark module beside the lower left finder.
  dark[(size - 8) * size + 8] = 1;
  fixed[(size - 8) * size + 8] = 1;
}

const MASKS: Record<QrMask, (row: number, col: number) => boolean> = {
  0: (r, c) => (r + c) % 2 === 0,
  1: (r) => r % 2 === 0,
  2: (_r, c) => c % 3 === 0,
  3: (r, c) => (r + c) % 3 === 0,
  4: (r, c) => (Math.floor(r / 2) + Math.floor(c / 3)) % 2 === 0,
  5: (r, c) => ((r * c) % 2) + ((r * c) % 3) === 0,
  6: (r, c) => (((r * c) % 2) + ((r * c) % 3)) % 2 === 0,
  7: (r, c) => (((r + c) % 2) + ((r * c) % 3)) % 2 === 0,
};

/** The symbol with the mask laid over its data and the mask's format bits; the base is left as it was. */
export function qrMasked(base: QrBase, mask: QrMask): Uint8Array {
  const { size } = base;
  const dark = base.dark.slice();
  const fixed = base.fixed.slice();
  for (let r = 0; r < size; r++) {
    for (let c = 0; c < size; c++) if (!fixed[r * size + c] && MASKS[mask](r, c)) dark[r * size + c] ^= 1;
  }
  drawFormat(dark, fixed, size, mask);
  return dark;
}

export interface QrMatrix {
  /** Modules per side, without the quiet zone. */
  size: number;
  version: number;
  mode: QrMode;
  dark(row: number, col: number): boolean;
}

const ALPHANUMERIC = /^[0-9A-Z $%*+\-./:]+$/;

/** The smallest of the three modes that holds the whole value as one segment. */
export function qrMode(value: string): QrMode {
  if (/^[0-9]+$/.test(value)) return "numeric";
  if (ALPHANUMERIC.test(value)) return "alphanumeric";
  return "byte";
}

/**
 * Level M, the smallest version that holds the value, the mask of the lowest
 * penalty, one segment in the smallest mode; byte mode carries UTF-8.
 */
export function qrMatrix(value: string): QrMatrix {
  const mode = qrMode(value);
  const base = qrBase(value, mode);
  const { size, version } = base;
  let best: QrMatrix | null = null;
  let bestScore = Infinity;
  for (let mask = 0; mask < 8; mask++) {
    const data = qrMasked(base, mask as QrMask);
    const m: QrMatrix = { size, version, mode, dark: (r, c) => data[r * size + c] === 1 };
    const score = qrPenalty(m.size, m.dark);
    if (score < bestScore) {
      best = m;
      bestScore = score;
    }
  }
  return best as QrMatrix;
}

/**
 * The standard's penalty of a masked symbol: runs of five or more, 2×2 blocks,
 * finder-like 1:1:3:1:1 runs beside four light modules (outside counts as light),
 * and the dark share's distance from one half in steps of 5 %.
 */
export function qrPenalty(size: number, dark: (row: number, col: number) => boolean): number {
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
    const light = (i: number) => i < 0 || i >= size || !get(i);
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

/** Quiet zone on every side of a drawn symbol, in modules. */
export const QR_QUIET = 3;

/** One SVG path of unit squares for the dark modules, offset by the quiet zone. */
export function qrPath(m: QrMatrix): string {
  let d = "";
  for (let r = 0; r < m.size; r++) {
    for (let c = 0; c < m.size; c++) if (m.dark(r, c)) d += `M${c + QR_QUIET} ${r + QR_QUIET}h1v1h-1z`;
  }
  return d;
}

/** The QR code of a text as an inline SVG on white, three modules of quiet zone, crisp edges. */
export function QrCode({ data, size = 128, label }: { data: string; size?: number; label?: string }) {
  const { d, side } = useMemo(() => {
    const m = qrMatrix(data);
    return { d: qrPath(m), side: m.size + 2 * QR_QUIET };
  }, [data]);
  return (
    <svg
      className="qr-image"
      width={size}
      height={size}
      viewBox={`0 0 ${side} ${side}`}
      shapeRendering="crispEdges"
      role="img"
      aria-label={label ?? data}
    >
      <rect width={side} height={side} fill="#fff" />
      <path d={d} fill="#000" />
    </svg>
  );
}
