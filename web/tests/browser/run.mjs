// npm run test:browser: assumes web/dist exists; starts the fake shop server and
// runs every browser case; prints "N passed, N failed" and fails on any failure.
import { existsSync, readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { startFakeServer } from "../fake-server/server.mjs";
import { openBrowser } from "./harness.mjs";

const dist = fileURLToPath(new URL("../../dist", import.meta.url));
if (!existsSync(`${dist}/index.html`)) {
  console.error("web/dist/index.html is missing: run npm run build first");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

const only = process.argv[2];
// Every *.cases.mjs beside this file exports a list of cases { name, browser?, run({ page, context, server }) };
// `browser` holds options of openBrowser, such as the time zone.
const here = fileURLToPath(new URL(".", import.meta.url));
const caseFiles = readdirSync(here).filter((n) => n.endsWith(".cases.mjs")).sort();
const all = [];
for (const f of caseFiles) all.push(...(await import(new URL(f, import.meta.url).href)).default);
const cases = all.filter((c) => !only || c.name.includes(only));
const server = await startFakeServer({ distDir: dist });
let passed = 0;
let failed = 0;
for (const c of cases) {
  server.reset();
  const b = await openBrowser(c.browser);
  const started = Date.now();
  try {
    await c.run({ page: b.page, context: b.context, server });
    if (b.errors.length) throw new Error("uncaught page errors: " + b.errors.join(" | "));
    if (server.state.unexpected.length) throw new Error("unexpected server requests: " + server.state.unexpected.join(", "));
    const unknown = await b.page.evaluate(() => window.__fakeShell?.unexpected ?? []).catch(() => []);
    if (unknown.length) throw new Error("unexpected shell commands: " + unknown.join(", "));
    passed++;
    console.log(`ok   ${c.name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed++;
    console.log(`FAIL ${c.name}\n     ${String(e?.stack ?? e).split("\n").slice(0, 6).join("\n     ")}`);
  } finally {
    await b.close();
  }
}
await server.close();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
