/*
 * The QR code of a text, as the receipt and the product labels show it: lean-qr's symbol at level
 * M in the smallest version that holds the text, one segment in the smallest of the three modes
 * that takes the whole text (byte mode carries its UTF-8 with no ECI header, as readers expect),
 * under the mask of the lowest penalty.
 */
import { correction, generate, mode as qrModes, type Mode } from "lean-qr";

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

function segment(value: string, mode: QrMode): Mode {
  if (mode === "numeric") return qrModes.numeric(value);
  if (mode === "alphanumeric") return qrModes.alphaNumeric(value);
  return qrModes.bytes(new TextEncoder().encode(value));
}

/** The symbol of the value; throws when no version holds it. */
export function qrMatrix(value: string): QrMatrix {
  const mode = qrMode(value);
  // The level stays M: lean-qr would otherwise raise it wherever the version has room.
  const code = generate(segment(value, mode), { minCorrectionLevel: correction.M, maxCorrectionLevel: correction.M });
  return { size: code.size, version: (code.size - 17) / 4, mode, dark: (row, col) => code.get(col, row) };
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
