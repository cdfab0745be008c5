// Prints the brotli sizes of what "/login" and "/pos" load first and of the whole build.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { fileURLToPath } from "node:url";

const dist = fileURLToPath(new URL("../dist", import.meta.url));
const br = (buf) =>
  brotliCompressSync(buf, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

function walk(dir) {
  return readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    return statSync(p).isDirectory() ? walk(p) : [p];
  });
}

const files = walk(dist);
let whole = 0;
for (const f of files) whole += br(readFileSync(f));

// First load of /login: the document, every script and style it names, and what
// those scripts import statically.
const html = readFileSync(join(dist, "index.html"), "utf8");
function closure(start, seed = []) {
  const out = new Set(seed);
  const queue = [...start];
  while (queue.length) {
    const f = queue.shift();
    if (out.has(f)) continue;
    out.add(f);
    if (f.endsWith(".js")) {
      const code = readFileSync(join(dist, f), "utf8");
      for (const m of code.matchAll(/(?:^|[;}\s])import\s*(?:[\w*{}\s,$]+from\s*)?["']\.\/([^"']+\.js)["']/g)) {
        queue.push("assets/" + m[1]);
      }
    }
  }
  return out;
}
const first = closure([...html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]), ["index.html"]);
const size = (set) => [...set].reduce((n, f) => n + br(readFileSync(join(dist, f))), 0);
let firstLoad = size(first);

// First load of /pos: the same, then the route's module (the shift gate), the
// cashier screen's module it loads at once, and their static imports.
const assets = readdirSync(join(dist, "assets"));
const posChunks = assets.filter((n) => /^(TillRoute|PosPage)-.*\.js$/.test(n)).map((n) => "assets/" + n);
const posFirst = posChunks.length ? closure(posChunks, first) : null;

const kb = (n) => (n / 1024).toFixed(1) + " KB";
console.log(`bundle: ${files.length} files; first load of /login ${kb(firstLoad)} brotli (${first.size} files); whole build ${kb(whole)} brotli`);
if (posFirst) console.log(`bundle: first load of /pos ${kb(size(posFirst))} brotli (${posFirst.size} files)`);
for (const f of [...first].sort()) console.log("  first: " + relative(dist, join(dist, f)));
