// Decodes the application icon (PNG) into 512x512 8-bit RGBA at build time and
// writes it as a C++ source, so the window needs no image decoder at start.
// When no icon file exists yet, a generated placeholder is used instead.
//
// usage: node embed_icon.mjs <output .cpp> <candidate.png>...
import { existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
import { inflateSync } from 'node:zlib';

const kSize = 512;
const [outFile, ...candidates] = process.argv.slice(2);
if (!outFile) {
  console.error('usage: node embed_icon.mjs <output .cpp> <candidate.png>...');
  process.exit(2);
}

function decodePng(buf) {
  const sig = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (buf.length < 8 || sig.some((b, i) => buf[i] !== b)) throw new Error('not a PNG file');
  let pos = 8;
  let width = 0, height = 0, depth = 0, type = 0, interlace = 0;
  let palette = null, trns = null;
  const idat = [];
  while (pos + 8 <= buf.length) {
    const len = buf.readUInt32BE(pos);
    const kind = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    pos += 12 + len;
    if (kind === 'IHDR') {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4);
      depth = data[8]; type = data[9]; interlace = data[12];
    } else if (kind === 'PLTE') palette = data;
    else if (kind === 'tRNS') trns = data;
    else if (kind === 'IDAT') idat.push(data);
    else if (kind === 'IEND') break;
  }
  if (interlace !== 0) throw new Error('interlaced PNG is not supported');
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
  if (!channels || ![1, 2, 4, 8, 16].includes(depth)) throw new Error(`unsupported PNG type ${type}/${depth}`);
  const raw = inflateSync(Buffer.concat(idat));
  const bitsPerPixel = channels * depth;
  const stride = Math.ceil((width * bitsPerPixel) / 8);
  const bpp = Math.max(1, bitsPerPixel >> 3);
  const lines = Buffer.alloc(stride * height);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const cur = lines.subarray(y * stride, (y + 1) * stride);
    for (let x = 0; x < stride; x++) {
      const a = x >= bpp ? cur[x - bpp] : 0, b = prev[x], c = x >= bpp ? prev[x - bpp] : 0;
      let v = src[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      cur[x] = v & 0xff;
    }
    prev = cur;
  }
  const sample = (row, i) => { // i-th sample of a row, scaled to 8 bits
    if (depth === 8) return row[i];
    if (depth === 16) return row[i * 2];
    const perByte = 8 / depth, shift = 8 - depth * ((i % perByte) + 1);
    const v = (row[Math.floor(i / perByte)] >> shift) & ((1 << depth) - 1);
    return type === 3 ? v : Math.round((v * 255) / ((1 << depth) - 1));
  };
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    const row = lines.subarray(y * stride, (y + 1) * stride);
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      let r, g, b, a = 255;
      if (type === 0) { r = g = b = sample(row, x); }
      else if (type === 4) { r = g = b = sample(row, x * 2); a = sample(row, x * 2 + 1); }
      else if (type === 2) { r = sample(row, x * 3); g = sample(row, x * 3 + 1); b = sample(row, x * 3 + 2); }
      else if (type === 6) { r = sample(row, x * 4); g = sample(row, x * 4 + 1); b = sample(row, x * 4 + 2); a = sample(row, x * 4 + 3); }
      else {
        const idx = sample(row, x);
        if (!palette || idx * 3 + 2 >= palette.length) throw new Error('palette index out of range');
        r = palette[idx * 3]; g = palette[idx * 3 + 1]; b = palette[idx * 3 + 2];
        a = trns && idx < trns.length ? trns[idx] : 255;
      }
      rgba[o] = r; rgba[o + 1] = g; rgba[o + 2] = b; rgba[o + 3] = a;
    }
  }
  return { width, height, rgba };
}

// Nearest-neighbour scaling to the fixed window icon size.
function toSize(img) {
  if (img.width === kSize && img.height === kSize) return img.rgba;
  const out = Buffer.alloc(kSize * kSize * 4);
  for (let y = 0; y < kSize; y++) {
    for (let x = 0; x < kSize; x++) {
      const sx = Math.floor((x * img.width) / kSize), sy = Math.floor((y * img.height) / kSize);
      img.rgba.copy(out, (y * kSize + x) * 4, (sy * img.width + sx) * 4, (sy * img.width + sx) * 4 + 4);
    }
  }
  return out;
}

// A plain rounded tile in the brand's green with a light ring: clearly an
// icon of this program, clearly not the final artwork.
function placeholder() {
  const out = Buffer.alloc(kSize * kSize * 4);
  const c = kSize / 2;
  for (let y = 0; y < kSize; y++) {
    for (let x = 0; x < kSize; x++) {
      const o = (y * kSize + x) * 4;
      const dx = Math.max(Math.abs(x + 0.5 - c) - 176, 0), dy = Math.max(Math.abs(y + 0.5 - c) - 176, 0);
      if (Math.hypot(dx, dy) > 64) continue; // transparent corners
      const ring = Math.abs(Math.hypot(x + 0.5 - c, y + 0.5 - c) - 150);
      const light = ring < 22;
      out[o] = light ? 0xe8 : 0x0f; out[o + 1] = light ? 0xf5 : 0x76; out[o + 2] = light ? 0xee : 0x6e; out[o + 3] = 255;
    }
  }
  return out;
}

let rgba = null, source = 'placeholder';
for (const file of candidates) {
  if (!existsSync(file)) continue;
  try {
    rgba = toSize(decodePng(readFileSync(file)));
    source = file;
    break;
  } catch (e) {
    console.warn(`window icon: ${file}: ${e.message}; trying the next one`);
  }
}
if (!rgba) rgba = placeholder();

const lines = [];
for (let i = 0; i < rgba.length; i += 96) {
  let line = '"';
  for (const b of rgba.subarray(i, i + 96)) line += '\\x' + b.toString(16).padStart(2, '0');
  lines.push(line + '"');
}
const out = `// Generated at build time by cmake/embed_icon.mjs (${source === 'placeholder' ? 'generated placeholder' : 'decoded PNG'}).
// Do not edit: rebuild instead.
#include "shell/web_assets.hpp"

#pragma GCC diagnostic ignored "-Woverlength-strings"

namespace pelvarok::shell {
namespace {
const char kRgba[] =
    ${lines.join('\n    ')};
}  // namespace

const WindowIcon& compiled_window_icon() {
  static const WindowIcon icon{${kSize}, ${kSize}, std::string_view(kRgba, ${rgba.length}), ${source === 'placeholder'}};
  return icon;
}

}  // namespace pelvarok::shell
`;
mkdirSync(dirname(outFile), { recursive: true });
if (!existsSync(outFile) || readFileSync(outFile, 'utf8') !== out) writeFileSync(outFile, out);
console.log(`window icon: ${source}`);
