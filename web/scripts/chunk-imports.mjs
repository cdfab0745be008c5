// The static imports between the built chunks, read from the files in dist: what the
// browser fetches before a chunk can run.
import { readFileSync } from "node:fs";
import { join } from "node:path";

/**
 * The given files under `dist` ("assets/x.js", "index.html", ...) with every chunk their
 * scripts import statically, as paths under dist.
 */
export function withStaticImports(dist, start) {
  const out = new Set();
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
