// Keeps the page's import directions: a feature imports from components, lib,
// utils and config, never from another feature or from app; the shared folders
// never import from a feature or from app, and lib and utils, which the
// components build on, never from components. No module imports itself back
// through others: a cycle, type imports and lazy ones included, is refused.
//
// The rules hold for the file an import reaches, however it is written: the
// "@/" alias, a relative path, a path from the project's root ("/src/..."),
// `import()`, `export ... from`, a type import or a bare `import "..."`.
// Before it checks src/ it checks itself on small trees that must fail, one
// for each form (`node scripts/check-imports.mjs DIR` checks DIR alone).
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const code = /\.(ts|tsx|mts|js|jsx|mjs)$/;
// What the bundler tries after a name, in its order; "./a.js" may name a.ts.
const endings = ["", ".ts", ".tsx", ".mts", ".js", ".jsx", ".mjs", ".json", "/index.ts", "/index.tsx", "/index.js"];
// Every place a module names another: `from "…"` (imports and re-exports,
// type ones too), `import "…"` and `import("…")`, over line breaks too.
const importForms = /\b(?:from|import)\s*\(?\s*(["'`])([^"'`$]+)\1/g;

// The problems of the page source in SRC: direction breaks and cycles.
function check(src) {
  const root = dirname(src);
  const walk = (d) => readdirSync(d).flatMap((n) => (statSync(join(d, n)).isDirectory() ? walk(join(d, n)) : [join(d, n)]));
  const files = walk(src).filter((f) => code.test(f) && !f.includes(`${sep}__tests__${sep}`));
  const problems = [];

  // The file of the page's own that an import names, if it is one.
  function target(from, name) {
    const base = name.startsWith("@/") ? join(src, name.slice(2))
      : name.startsWith(".") ? resolve(dirname(from), name)
      : name.startsWith("/") ? join(root, name)
      : null;
    if (!base) return null;
    const tries = endings.map((e) => base + e);
    if (/\.jsx?$/.test(base)) tries.push(base.replace(/\.jsx?$/, ".ts"), base.replace(/\.jsx?$/, ".tsx"));
    return tries.find((f) => existsSync(f) && statSync(f).isFile()) ?? null;
  }

  const graph = new Map();
  for (const file of files) {
    const [top, feature] = relative(src, file).split(sep);
    const edges = new Set();
    for (const m of readFileSync(file, "utf8").matchAll(importForms)) {
      const to = target(file, m[2]);
      if (!to) continue;
      edges.add(to);
      const rel = relative(src, to);
      if (rel.startsWith("..")) continue;
      const [toTop, toFeature] = rel.split(sep);
      const broken =
        (top === "features" && toTop === "features" && toFeature !== feature) ||
        (top === "features" && toTop === "app") ||
        (["components", "lib", "utils", "config"].includes(top) && ["features", "app"].includes(toTop)) ||
        (["lib", "utils"].includes(top) && toTop === "components");
      if (broken) problems.push(`${relative(src, file)} imports ${m[2]} (${rel})`);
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
  return problems;
}

// The check must refuse what it is there to refuse: a sound tree passes, and
// each case, written over it, must be refused.
function selfCheck() {
  const sound = {
    "components/b.tsx": 'import { a } from "@/lib/a";\nimport { u } from "../utils/u";\nexport const b = a + u;\n',
    "components/index.ts": 'export { b } from "./b";\n',
    "lib/a.ts": 'import { u } from "@/utils/u";\nexport const a = u;\n',
    "lib/api/c.ts": 'import type { A } from "../a";\nexport const c = (x: A) => x;\n',
    "utils/u.ts": "export const u = 1;\n",
    "features/x/api/x.ts": 'import { b } from "@/components/b";\nimport { c } from "../../../lib/api/c";\nexport const x = import("../components/X");\n',
    "features/x/components/X.tsx": "export default 1;\n",
    "features/y/y.ts": "export const y = 1;\n",
    "app/App.tsx": 'import { x } from "@/features/x/api/x";\nexport const App = x;\n',
  };
  const refused = {
    "lib imports components through the alias": { "lib/a.ts": 'import { b } from "@/components/b";\n' },
    "lib imports components by a relative path": { "lib/api/d.ts": 'import { b } from "../../components/b";\n' },
    "lib imports components by a path from the root": { "lib/d.ts": 'import { b } from "/src/components/b";\n' },
    "lib imports components' index": { "lib/d.ts": 'import { b } from "../components";\n' },
    "lib imports components naming a .js file": { "lib/d.ts": 'import { b } from "../components/b.js";\n' },
    "lib imports components lazily": { "lib/d.ts": 'export const d = () => import("../components/b");\n' },
    "lib imports components lazily by a template": { "lib/d.ts": "export const d = () => import(`../components/b`);\n" },
    "lib re-exports components": { "lib/d.ts": 'export { b } from "../components/b";\n' },
    "lib re-exports all of components": { "lib/d.ts": 'export * from "@/components/b";\n' },
    "lib imports a type of components": { "lib/d.ts": 'import type { b } from "../components/b";\n' },
    "lib imports components for its effect": { "lib/d.ts": 'import "../components/b";\n' },
    "lib imports components over several lines": { "lib/d.ts": 'import {\n  b,\n} from\n  "../components/b";\n' },
    "lib in a .tsx file imports components": { "lib/d.tsx": "import { b } from '../components/b';\n" },
    "utils imports components": { "utils/d.ts": 'import { b } from "../components/b";\n' },
    "utils imports a feature": { "utils/d.ts": 'import { x } from "@/features/x/api/x";\n' },
    "components imports a feature by a relative path": { "components/d.ts": 'import { x } from "../features/x/api/x";\n' },
    "config imports app": { "config/d.ts": 'import { App } from "../app/App";\n' },
    "a feature imports another through the alias": { "features/y/y.ts": 'import { x } from "@/features/x/api/x";\n' },
    "a feature imports another by a relative path": { "features/y/y.ts": 'import { x } from "../x/api/x";\n' },
    "a feature imports another lazily": { "features/y/y.ts": 'export const y = () => import("../x/components/X");\n' },
    "a feature imports app": { "features/y/y.ts": 'import { App } from "../../app/App";\n' },
    "a cycle": { "utils/u.ts": 'import { a } from "../lib/a";\nexport const u = a;\n' },
    "a cycle through a type import": { "utils/u.ts": 'import type { A } from "@/lib/a";\nexport const u = 1 as A;\n' },
  };
  const write = (src, files) => {
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(dirname(join(src, name)), { recursive: true });
      writeFileSync(join(src, name), text);
    }
  };
  const dir = mkdtempSync(join(tmpdir(), "check-imports-"));
  const faults = [];
  try {
    const src = join(dir, "sound", "src");
    write(src, sound);
    const found = check(src);
    if (found.length) faults.push(`a sound tree was refused: ${found.join("; ")}`);
    Object.entries(refused).forEach(([what, files], i) => {
      const src = join(dir, String(i), "src");
      write(src, { ...sound, ...files });
      if (!check(src).length) faults.push(`${what}: passed`);
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return faults;
}

const given = process.argv[2];
if (!given) {
  const faults = selfCheck();
  if (faults.length) {
    console.error("the import check lets through what it must refuse:\n  " + faults.join("\n  "));
    process.exit(1);
  }
}
const problems = check(given ? resolve(given) : fileURLToPath(new URL("../src", import.meta.url)));
if (problems.length) {
  console.error("import direction broken:\n  " + problems.join("\n  "));
  process.exit(1);
}
console.log("imports ok");
