// Draws the application icons (PNG, RGBA 8-bit) and favicon.ico into public/.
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

function draw(size, { maskable = false } = {}) {
  const raw = Buffer.alloc(size * (size * 4 + 1));
  const radius = maskable ? 0 : 14;
  const scale = maskable ? 0.8 : 1; // maskable icons keep the letter inside the safe zone
  for (let py = 0; py < size; py++) {
    raw[py * (size * 4 + 1)] = 0;
    for (let px = 0; px < size; px++) {
      const x = ((px + 0.5) / size) * 64;
      const y = ((py + 0.5) / size) * 64;
      const cx = Math.min(Math.max(x, radius), 64 - radius);
      const cy = Math.min(Math.max(y, radius), 64 - radius);
      const inside = radius === 0 || (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius;
      const lx = 32 + (x - 32) / scale;
      const ly = 32 + (y - 32) / scale;
      const color = !inside ? [0, 0, 0, 0] : inLetter(lx, ly) ? WHITE : GREEN;
      raw.set(color, py * (size * 4 + 1) + 1 + px * 4);
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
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

writeFileSync(out("icon-192.png"), draw(192));
writeFileSync(out("icon-512.png"), draw(512));
writeFileSync(out("icon-maskable-512.png"), draw(512, { maskable: true }));
writeFileSync(out("apple-touch-icon.png"), draw(180));
writeFileSync(out("favicon.ico"), ico([16, 32, 48]));
