// Keeps the page's import directions: a feature imports from components, lib,
// utils and config, never from another feature or from app; the shared folders
// never import from a feature or from app, and lib and utils, which the
// components build on, never from components. No module imports itself back
// through others: a cycle, type imports and lazy ones included, is refused.
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const src = fileURLToPath(new URL("../src", import.meta.url));
const walk = (d) => readdirSync(d).flatMap((n) => (statSync(join(d, n)).isDirectory() ? walk(join(d, n)) : [join(d, n)]));
const files = walk(src).filter((f) => /\.(ts|tsx)$/.test(f) && !f.includes(`${sep}__tests__${sep}`));
const problems = [];

// The file an import names, if it is one of the page's own.
const endings = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"];
function target(from, name) {
  const base = name.startsWith("@/") ? join(src, name.slice(2)) : name.startsWith(".") ? resolve(dirname(from), name) : null;
  if (!base) return null;
  for (const e of endings) if (existsSync(base + e) && statSync(base + e).isFile()) return base + e;
  return null;
}

const graph = new Map();
for (const file of files) {
  const rel = relative(src, file).split(sep);
  const text = readFileSync(file, "utf8");
  const edges = new Set();
  for (const m of text.matchAll(/(?:from|import)\s*\(?\s*["']([^"']+)["']/g)) {
    const to = target(file, m[1]);
    if (to) edges.add(to);
    if (!m[1].startsWith("@/")) continue;
    const parts = m[1].slice(2).split("/");
    const top = rel[0];
    if (top === "features" && parts[0] === "features" && parts[1] !== rel[1]) problems.push(`${rel.join("/")} imports ${m[1]}`);
    if (top === "features" && parts[0] === "app") problems.push(`${rel.join("/")} imports ${m[1]}`);
    if (["components", "lib", "utils", "config"].includes(top) && ["features", "app"].includes(parts[0])) {
      problems.push(`${rel.join("/")} imports ${m[1]}`);
    }
    if (["lib", "utils"].includes(top) && parts[0] === "components") problems.push(`${rel.join("/")} imports ${m[1]}`);
  }
  graph.set(file, edges);
}

// Every cycle once, by a depth-first walk that remembers the path it is on.
const state = new Map();
const path = [];
function visit(file) {
  state.set(file, "open");
  path.push(file);
  for (const to of graph.get(file) ?? []) {
    if (state.get(to) === "open") {
      const cycle = path.slice(path.indexOf(to)).concat(to).map((f) => relative(src, f));
      problems.push(`import cycle: ${cycle.join(" → ")}`);
    } else if (!state.has(to)) visit(to);
  }
  path.pop();
  state.set(file, "done");
}
for (const file of files) if (!state.has(file)) visit(file);

if (problems.length) {
  console.error("import direction broken:\n  " + problems.join("\n  "));
  process.exit(1);
}
console.log("imports ok");
