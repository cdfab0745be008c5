// Keeps the page's import directions: a feature imports from components, lib,
// utils and config, never from another feature or from app; the shared folders
// never import from a feature or from app.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";

const src = fileURLToPath(new URL("../src", import.meta.url));
const walk = (d) => readdirSync(d).flatMap((n) => (statSync(join(d, n)).isDirectory() ? walk(join(d, n)) : [join(d, n)]));
const problems = [];
for (const file of walk(src).filter((f) => /\.(ts|tsx)$/.test(f) && !f.includes(`${sep}__tests__${sep}`))) {
  const rel = relative(src, file).split(sep);
  const text = readFileSync(file, "utf8");
  for (const m of text.matchAll(/(?:from|import)\s*\(?\s*["']@\/([^"']+)["']/g)) {
    const target = m[1].split("/");
    const top = rel[0];
    if (top === "features" && target[0] === "features" && target[1] !== rel[1]) problems.push(`${rel.join("/")} imports @/${m[1]}`);
    if (top === "features" && target[0] === "app") problems.push(`${rel.join("/")} imports @/${m[1]}`);
    if (["components", "lib", "utils", "config"].includes(top) && ["features", "app"].includes(target[0])) {
      problems.push(`${rel.join("/")} imports @/${m[1]}`);
    }
  }
}
if (problems.length) {
  console.error("import direction broken:\n  " + problems.join("\n  "));
  process.exit(1);
}
console.log("imports ok");
