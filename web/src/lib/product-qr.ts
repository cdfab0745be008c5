/* QR symbols of any text, and the in-store EAN-13 codes that labels carry. */
import type { QRCodeSegment } from "qrcode";
// Only the library's symbol builder: its canvas, SVG and data-URL renderers are not used here.
import { create } from "qrcode/lib/core/qrcode";

export type QrMode = "numeric" | "alphanumeric" | "byte";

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
  const segments = [{ data: value, mode } as QRCodeSegment];
  // The encoder's own mask score departs from the standard (its balance term is
  // lopsided, its finder-like term ignores the quiet zone), so each mask is scored here.
  let best: QrMatrix | null = null;
  let bestScore = Infinity;
  for (let mask = 0; mask < 8; mask++) {
    const symbol = create(segments, { errorCorrectionLevel: "M", maskPattern: mask as MaskNumber });
    const { size, data } = symbol.modules;
    const m: QrMatrix = { size, version: symbol.version, mode, dark: (r, c) => data[r * size + c] === 1 };
    const score = qrPenalty(m.size, m.dark);
    if (score < bestScore) {
      best = m;
      bestScore = score;
    }
  }
  return best as QrMatrix;
}

type MaskNumber = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7;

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

/** GS1 check digit of twelve digits: weights 1, 3, 1, 3, … from the left. */
export function eanCheckDigit(digits: string): number {
  if (!/^[0-9]{12}$/.test(digits)) throw new Error("need 12 digits");
  let sum = 0;
  for (let i = 0; i < 12; i++) sum += Number(digits[i]) * (i % 2 === 0 ? 1 : 3);
  return (10 - (sum % 10)) % 10;
}

/** A 13-digit code in the range EAN-13 leaves to in-store use: 2, eleven random digits, the check digit. */
export function generateStoreCode(random: (n: number) => Uint8Array = randomBytes): string {
  let body = "2";
  while (body.length < 12) {
    for (const b of random(16)) {
      // 250 is the largest multiple of 10 below 256: bytes above it would favour low digits.
      if (b < 250 && body.length < 12) body += String(b % 10);
    }
  }
  return body + String(eanCheckDigit(body));
}

function randomBytes(n: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(n));
}
