// Prints the brotli sizes of the whole build and of what each main route loads
// first: the document, every script and style it names, what those import
// statically, and the screen chunks the route shows at once. Exits non-zero when
// a figure is over its budget, naming the route and the figure.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { fileURLToPath } from "node:url";
import { withStaticImports } from "./chunk-imports.mjs";

// The house's budgets, in KB of brotli (1024 bytes).
const WHOLE_BUDGET_KB = 340;
const FIRST_LOAD_BUDGET_KB = 150;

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

/** The files with everything they import statically, starting from the given ones. */
function closure(start, seed = []) {
  const out = withStaticImports(dist, start);
  for (const f of seed) out.add(f);
  return out;
}
const size = (set) => [...set].reduce((n, f) => n + br(readFileSync(join(dist, f))), 0);
const kb = (n) => (n / 1024).toFixed(1) + " KB";
const over = [];
// A figure just above its budget would print as the budget itself: the bytes say by how much.
const overBy = (bytes, budgetKb) => `${kb(bytes)} brotli (${bytes - budgetKb * 1024} bytes over its ${budgetKb} KB)`;

const html = readFileSync(join(dist, "index.html"), "utf8");
const first = closure([...html.matchAll(/(?:src|href)="\/(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]), ["index.html"]);
console.log(`bundle: ${files.length} files; what every route loads first ${kb(size(first))} brotli (${first.size} files); whole build ${kb(whole)} brotli`);
if (whole > WHOLE_BUDGET_KB * 1024) over.push(`the whole page is ${overBy(whole, WHOLE_BUDGET_KB)}`);

// The screen chunks each route shows at once, by the component's name.
const backOffice = (screen) => ["AdminLayout", "AccountMenu", screen];
const routes = {
  "/login": ["LoginPage"],
  "/pos": ["TillRoute", "PosPage"],
  "/desktop/connect": ["DesktopConnect"],
  "/courier": ["CourierApp", "AccountMenu"],
  "/floor": ["FloorPage", "AccountMenu"],
  "/floor/:orderId": ["TabPage", "AccountMenu"],
  "/kitchen": ["KitchenPage", "AccountMenu"],
  "/display": ["DisplayPage"],
  "/admin": backOffice("Dashboard"),
  "/admin/orders": backOffice("Orders"),
  "/admin/sales": backOffice("Sales"),
  "/admin/products": backOffice("Products"),
  "/admin/inventory": backOffice("Inventory"),
  "/admin/customers": backOffice("Customers"),
  "/admin/staff": backOffice("Staff"),
  "/admin/shifts": backOffice("Shifts"),
  "/admin/settings": backOffice("Settings"),
};
const assets = readdirSync(join(dist, "assets"));
for (const [route, names] of Object.entries(routes)) {
  const chunks = names.map((name) => assets.find((n) => n.startsWith(name + "-") && n.endsWith(".js")));
  // A route whose screen has no file of its own could not be measured: that must fail too,
  // or a renamed screen would leave its route unchecked.
  const missing = names.filter((_, i) => !chunks[i]);
  if (missing.length) {
    over.push(`the first load of ${route} could not be measured: no file for ${missing.join(", ")}`);
    continue;
  }
  const load = closure(chunks.map((n) => "assets/" + n), first);
  const bytes = size(load);
  console.log(`bundle: first load of ${route} ${kb(bytes)} brotli (${load.size} files)`);
  if (bytes > FIRST_LOAD_BUDGET_KB * 1024) over.push(`the first load of ${route} is ${overBy(bytes, FIRST_LOAD_BUDGET_KB)}`);
}
for (const f of [...first].sort()) console.log("  first: " + relative(dist, join(dist, f)));

if (over.length) {
  for (const o of over) console.error(`bundle: OVER BUDGET: ${o}`);
  process.exit(1);
}
