// Draws the application icons (PNG with a palette) and favicon.ico (RGBA 8-bit images) into public/.
// Run once after changing the drawing: node scripts/make-icons.mjs
import { deflateSync } from "node:zlib";
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const out = (name) => fileURLToPath(new URL(`../public/${name}`, import.meta.url));
const GREEN = [0x0f, 0x8a, 0x6f, 255];
const WHITE = [255, 255, 255, 255];

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const td = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(td));
  return Buffer.concat([len, td, crc]);
}

// The letter P in a 64-unit box, the same shapes as favicon.svg.
function inLetter(x, y) {
  const inStem = x >= 20 && x <= 27 && y >= 14 && y <= 50;
  const dx = x - 34, dy = y - 25;
  const bowlOuter = (x >= 20 && x <= 34 && y >= 14 && y <= 36) || (x > 34 && dx * dx + dy * dy <= 121);
  const holeInner = (x >= 27 && x <= 34 && y >= 21 && y <= 29) || (x > 34 && dx * dx + dy * dy <= 16 && y >= 21 && y <= 29);
  return inStem || (bowlOuter && !holeInner);
}

// The colour of each pixel: 0 outside the rounded square, 1 green, 2 white.
function pixels(size, { maskable = false } = {}) {
  const radius = maskable ? 0 : 14;
  const scale = maskable ? 0.8 : 1; // maskable icons keep the letter inside the safe zone
  const out = new Uint8Array(size * size);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      const x = ((px + 0.5) / size) * 64;
      const y = ((py + 0.5) / size) * 64;
      const cx = Math.min(Math.max(x, radius), 64 - radius);
      const cy = Math.min(Math.max(y, radius), 64 - radius);
      const inside = radius === 0 || (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius;
      const lx = 32 + (x - 32) / scale;
      const ly = 32 + (y - 32) / scale;
      out[py * size + px] = !inside ? 0 : inLetter(lx, ly) ? 2 : 1;
    }
  }
  return out;
}

function png(size, ihdrTail, extra, rowBytes, fillRow, { up = false } = {}) {
  const rows = Buffer.alloc(size * rowBytes);
  for (let py = 0; py < size; py++) fillRow(rows.subarray(py * rowBytes, (py + 1) * rowBytes), py);
  // Rows mostly repeat the one above: the Up filter leaves them zeros.
  const filtered = (py) => up && py > 0;
  const raw = Buffer.alloc(size * (rowBytes + 1));
  for (let py = 0; py < size; py++) {
    const at = py * (rowBytes + 1);
    raw[at] = filtered(py) ? 2 : 0;
    for (let i = 0; i < rowBytes; i++) {
      const above = filtered(py) ? rows[(py - 1) * rowBytes + i] : 0;
      raw[at + 1 + i] = (rows[py * rowBytes + i] - above) & 0xff;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr.set(ihdrTail, 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    ...extra,
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const COLORS = [[0, 0, 0, 0], GREEN, WHITE];

// RGBA 8-bit, as the images inside favicon.ico.
function draw(size, opts) {
  const p = pixels(size, opts);
  return png(size, [8, 6], [], size * 4, (row, py) => {
    for (let px = 0; px < size; px++) row.set(COLORS[p[py * size + px]], px * 4);
  });
}

// The same pixels with a palette of the three colours, two bits a pixel: the
// large icons are part of the page's weight.
function drawIndexed(size, opts) {
  const p = pixels(size, opts);
  const palette = chunk("PLTE", Buffer.from(COLORS.flatMap((c) => c.slice(0, 3))));
  const alpha = chunk("tRNS", Buffer.from(COLORS.map((c) => c[3])));
  return png(size, [2, 3], [palette, alpha], Math.ceil(size / 4), (row, py) => {
    for (let px = 0; px < size; px++) row[px >> 2] |= p[py * size + px] << (6 - 2 * (px & 3));
  }, { up: true });
}

function ico(sizes) {
  const images = sizes.map((s) => draw(s));
  const header = Buffer.alloc(6 + 16 * sizes.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(sizes.length, 4);
  let offset = header.length;
  sizes.forEach((s, i) => {
    const e = 6 + 16 * i;
    header[e] = s;
    header[e + 1] = s;
    header.writeUInt16LE(1, e + 4);
    header.writeUInt16LE(32, e + 6);
    header.writeUInt32LE(images[i].length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += images[i].length;
  });
  return Buffer.concat([header, ...images]);
}

writeFileSync(out("icon-192.png"), drawIndexed(192));
writeFileSync(out("icon-512.png"), drawIndexed(512));
writeFileSync(out("icon-maskable-512.png"), drawIndexed(512, { maskable: true }));
writeFileSync(out("apple-touch-icon.png"), drawIndexed(180));
writeFileSync(out("favicon.ico"), ico([16, 32, 48]));
