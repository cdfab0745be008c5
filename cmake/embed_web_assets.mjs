// Turns a built web directory into a C++ source: every file brotli-compressed
// into a read-only table, plus the SHA-256 hashes of the script files that the
// content security policy lists. Runs at build time only; the program never
// reads the page from disk.
//
// usage: node embed_web_assets.mjs <dist dir> <output .cpp> <function name>
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const [distDir, outFile, functionName] = process.argv.slice(2);
if (!distDir || !outFile || !functionName || !/^[a-z_][a-z0-9_]*$/.test(functionName)) {
  console.error('usage: node embed_web_assets.mjs <dist dir> <output .cpp> <function name>');
  process.exit(2);
}

function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const name of readdirSync(d).sort()) {
      const full = join(d, name);
      const st = statSync(full);
      if (st.isDirectory()) walk(full);
      else if (st.isFile()) out.push(full);
    }
  };
  if (existsSync(dir) && statSync(dir).isDirectory()) walk(dir);
  return out;
}

const sha256 = (bytes) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;

// Every byte as a hex escape: safe for any content, and adjacent literals keep
// the compiler's memory use low compared to a brace list of numbers.
function cString(bytes) {
  const lines = [];
  const width = 96;
  for (let i = 0; i < bytes.length; i += width) {
    let line = '"';
    for (const b of bytes.subarray(i, i + width)) line += '\\x' + b.toString(16).padStart(2, '0');
    lines.push(line + '"');
  }
  return lines.length ? lines.join('\n    ') : '""';
}
const cText = (text) => JSON.stringify(text); // keys and hashes are plain ASCII paths

const inlineScripts = (html) => {
  const hashes = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  let m;
  while ((m = re.exec(html)) !== null) {
    if (/\bsrc\s*=/i.test(m[1])) continue;
    if (m[2].length === 0) continue;
    hashes.push(sha256(Buffer.from(m[2], 'utf8')));
  }
  return hashes;
};

const files = listFiles(distDir)
  .map((full) => ({ full, key: '/' + relative(distDir, full).split(sep).join('/') }))
  .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));

let body = '';
const entries = [];
const scriptHashes = [];
const inline = [];
files.forEach((f, i) => {
  const bytes = readFileSync(f.full);
  const packed = brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
  body += `const char kFile${i}[] =\n    ${cString(packed)};\n`;
  entries.push(`    {${cText(f.key)}, std::string_view(kFile${i}, ${packed.length}), ${bytes.length}},`);
  if (f.key.endsWith('.js')) scriptHashes.push(sha256(bytes));
  if (f.key.endsWith('.html')) {
    const h = inlineScripts(bytes.toString('utf8'));
    body += `const std::string_view kInline${i}[] = {${h.map(cText).join(', ')}${h.length ? '' : '""'}};\n`;
    inline.push(`    {${cText(f.key)}, std::span<const std::string_view>(kInline${i}, ${h.length})},`);
  }
});

const span = (name, type, count) => (count ? `std::span<const ${type}>(${name}, ${count})` : `std::span<const ${type}>()`);
let out = `// Generated at build time by cmake/embed_web_assets.mjs from ${cText(relative(process.cwd(), distDir) || distDir)}.
// Do not edit: rebuild instead.
#include "shell/web_assets.hpp"

#include <span>
#include <string_view>

#pragma GCC diagnostic ignored "-Woverlength-strings"

namespace pelvarok::shell {
namespace {
${body}`;
if (entries.length) out += `const WebAsset kFiles[] = {\n${entries.join('\n')}\n};\n`;
if (scriptHashes.length) out += `const std::string_view kScriptHashes[] = {\n${scriptHashes.map((h) => '    ' + cText(h) + ',').join('\n')}\n};\n`;
if (inline.length) out += `const InlineScriptHashes kInlineHashes[] = {\n${inline.join('\n')}\n};\n`;
out += `}  // namespace

const AssetTable& ${functionName}() {
  static const AssetTable table{${span('kFiles', 'WebAsset', entries.length)},
                                ${span('kScriptHashes', 'std::string_view', scriptHashes.length)},
                                ${span('kInlineHashes', 'InlineScriptHashes', inline.length)}};
  return table;
}

}  // namespace pelvarok::shell
`;
mkdirSync(dirname(outFile), { recursive: true });
// Only rewrite when the text changed, so an unchanged page does not recompile.
if (!existsSync(outFile) || readFileSync(outFile, 'utf8') !== out) writeFileSync(outFile, out);
console.log(`embedded ${files.length} web files from ${distDir}`);
