// Prints the brotli sizes of what "/login", "/pos" and "/admin" load first and of the whole build.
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
/** The files with everything they import statically, starting from the given ones. */
function closure(start) {
  const seen = new Set();
  const queue = [...start];
  while (queue.length) {
    const f = queue.shift();
    if (seen.has(f)) continue;
    seen.add(f);
    if (f.endsWith(".js")) {
      const code = readFileSync(join(dist, f), "utf8");
      for (const m of code.matchAll(/(?:^|[;}\s])import\s*(?:[\w*{}\s,$]+from\s*)?["']\.\/([^"']+\.js)["']/g)) {
        queue.push("assets/" + m[1]);
      }
    }
  }
  return seen;
}
const first = closure(["index.html", ...[...html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1])]);
let firstLoad = 0;
for (const f of first) firstLoad += br(readFileSync(join(dist, f)));

// First load of /pos: the same, then the route's module (the shift gate), the
// cashier screen's module it loads at once, and their static imports.
const assets = readdirSync(join(dist, "assets"));
const posChunks = assets.filter((n) => /^(TillRoute|PosPage)-.*\.js$/.test(n)).map((n) => "assets/" + n);
const posFirst = posChunks.length ? closure([...first, ...posChunks]) : null;
let posLoad = 0;
for (const f of posFirst ?? []) posLoad += br(readFileSync(join(dist, f)));

// First load of /admin: the same plus the chunks shown at once there: the frame, its account menu, the dashboard.
const screenChunks = ["AdminLayout", "AccountMenu", "Dashboard"].map((name) => assets.find((n) => n.startsWith(name + "-") && n.endsWith(".js")));
const admin = screenChunks.every(Boolean) ? closure([...first, ...screenChunks.map((n) => "assets/" + n)]) : null;
let adminLoad = 0;
for (const f of admin ?? []) adminLoad += br(readFileSync(join(dist, f)));

const kb = (n) => (n / 1024).toFixed(1) + " KB";
console.log(`bundle: ${files.length} files; first load of /login ${kb(firstLoad)} brotli (${first.size} files); whole build ${kb(whole)} brotli`);
if (posFirst) console.log(`bundle: first load of /pos ${kb(posLoad)} brotli (${posFirst.size} files)`);
if (admin) console.log(`bundle: first load of /admin ${kb(adminLoad)} brotli (${admin.size} files)`);
for (const f of [...first].sort()) console.log("  first: " + relative(dist, join(dist, f)));
