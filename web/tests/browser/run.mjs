// npm run test:browser [part of a case name, or a file such as keys.cases.mjs; several: any of them]: assumes web/dist exists. Runs the
// cases in parallel workers (BROWSER_WORKERS, by default as many as the cores
// this process may use, as `taskset` sets them, at least 2): each worker is a process with its own fake
// shop server and browser and takes the next case whenever it finished one, so
// more cases add to the run's time only a share of theirs. Prints
// "N passed, N failed" and fails on any failure.
import { fork } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";
import { startFakeServer } from "../fake-server/server.mjs";
import { launchBrowser, STEP_TIMEOUT_MS, wakeWaiters, within } from "./harness.mjs";

// Only a case that loops without end reaches it: each step has a limit of its
// own, and the longest cases (a walk through every screen) take three minutes
// on a busy two-core machine.
const CASE_TIMEOUT_MS = 900_000;
// A worker silent past two runs of a case (with opening and closing each) is killed.
const WATCHDOG_MS = 2 * (CASE_TIMEOUT_MS + 4 * STEP_TIMEOUT_MS) + 30_000;
const dist = fileURLToPath(new URL("../../dist", import.meta.url));

// Every *.cases.mjs beside this file exports a list of cases { name, browser?, long?, run({ page, context, server }) };
// `browser` holds context options of the case, such as another time zone than the shop's; `long` marks a
// case that takes a minute or more on a busy two-core machine.
// The order is fixed, so a case's index names the same case in every worker.
const caseFile = new Map();
async function loadCases() {
  const here = fileURLToPath(new URL(".", import.meta.url));
  const caseFiles = readdirSync(here).filter((n) => n.endsWith(".cases.mjs")).sort();
  const all = [];
  for (const f of caseFiles) {
    for (const c of (await import(new URL(f, import.meta.url).href)).default) {
      caseFile.set(c, f);
      all.push(c);
    }
  }
  return all;
}

/**
 * The paths the page read again after a read of them failed (a server fault or a dropped connection):
 * the page's own retries wait a second and then two before they read again, and a case that waits for
 * the failure to show waits through them.
 */
function readsAfterAFailure(server) {
  const log = server.state.log.filter((r) => r.method === "GET");
  const again = new Set();
  for (const r of log) {
    if (r.failedAt === undefined) continue;
    if (log.some((later) => later.at >= r.failedAt && later.path === r.path)) again.add(r.path.split("?")[0]);
  }
  return [...again];
}

async function runCase(c, server, browser) {
  server.reset();
  let b;
  try {
    b = await browser.openCase(c.browser);
  } catch (e) {
    return { ok: false, error: String(e?.stack ?? e).split("\n").slice(0, 6).join("\n     ") };
  }
  const started = Date.now();
  let timer;
  let result;
  try {
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no end after ${CASE_TIMEOUT_MS} ms`)), CASE_TIMEOUT_MS);
    });
    await Promise.race([c.run({ page: b.page, context: b.context, server }), timeout]);
    if (b.errors.length) throw new Error("uncaught page errors: " + b.errors.join(" | "));
    if (server.state.unexpected.length) throw new Error("unexpected server requests: " + server.state.unexpected.join(", "));
    const unknown = await within(
      STEP_TIMEOUT_MS,
      "reading the shell commands the page sent",
      b.page.evaluate(() => window.__fakeShell?.unexpected ?? []).catch(() => []),
    );
    if (unknown.length) throw new Error("unexpected shell commands: " + unknown.join(", "));
    result = { ok: true, ms: Date.now() - started, readAgain: readsAfterAFailure(server) };
  } catch (e) {
    result = { ok: false, error: String(e?.stack ?? e).split("\n").slice(0, 6).join("\n     ") };
  }
  clearTimeout(timer);
  // A browser that cannot even close the case's pages had stopped answering: whatever
  // the case saw then says nothing of the page.
  const answering = await b.close();
  return answering ? result : { ...result, browserHung: true };
}

/** A case whose browser stopped answering runs once more in a new one; a failure then is its own. */
async function runCaseOnce(c, server, browser) {
  const first = await runCase(c, server, browser);
  if (first.ok || !first.browserHung) return first;
  const again = await runCase(c, server, browser);
  return { ...again, note: `run again: the browser stopped answering in the first run (${first.error.split("\n")[0]})` };
}

async function worker() {
  const cases = await loadCases();
  const server = await startFakeServer({ distDir: dist, onChange: wakeWaiters });
  const browser = await launchBrowser();
  process.on("message", async (m) => {
    if (m.stop) {
      // A browser that does not close in time does not hold the run.
      setTimeout(() => process.exit(0), 15_000).unref();
      await browser.close();
      await server.close();
      process.exit(0);
    }
    process.send({ index: m.index, ...(await runCaseOnce(cases[m.index], server, browser)) });
  });
  process.send({ ready: true });
}

async function main() {
  if (!existsSync(`${dist}/index.html`)) {
    console.error("web/dist/index.html is missing: run npm run build first");
    console.log("0 passed, 1 failed");
    process.exit(1);
  }
  const only = process.argv.slice(2);
  const all = await loadCases();
  // The long cases start first: one of them started last would leave the other workers idle at the end.
  const queue = all
    .map((c, i) => i)
    .filter((i) => only.length === 0 || only.some((o) => all[i].name.includes(o) || caseFile.get(all[i]) === o))
    .sort((a, b) => Number(Boolean(all[b].long)) - Number(Boolean(all[a].long)) || a - b);
  const wanted = Number(process.env.BROWSER_WORKERS) || Math.max(2, availableParallelism());
  const workers = Math.max(1, Math.min(queue.length, wanted));
  let passed = 0;
  let failed = 0;
  const runStarted = Date.now();
  const times = [];
  const report = (index, r) => {
    if (r.note) console.log(`note ${all[index].name}: ${r.note}`);
    if (r.ok) {
      passed++;
      times.push({ name: all[index].name, file: caseFile.get(all[index]), ms: r.ms, readAgain: r.readAgain ?? [] });
      console.log(`ok   ${all[index].name} (${r.ms} ms)`);
    } else {
      failed++;
      console.log(`FAIL ${all[index].name}\n     ${r.error}`);
    }
  };

  const start = () =>
    new Promise((resolve) => {
      const child = fork(fileURLToPath(import.meta.url), [], { env: { ...process.env, PELVAROK_BROWSER_WORKER: "1" } });
      let current = null;
      // A case whose browser stops answering (even to closing its context) would hold its
      // worker, and the whole run, forever: past its limit and a grace the worker is killed.
      let watchdog = null;
      let killed = false;
      const next = () => {
        current = queue.shift() ?? null;
        clearTimeout(watchdog);
        if (current !== null) {
          watchdog = setTimeout(() => {
            killed = true;
            child.kill("SIGKILL");
          }, WATCHDOG_MS);
        }
        child.send(current === null ? { stop: true } : { index: current });
      };
      child.on("message", (m) => {
        if (!m.ready) report(m.index, m);
        next();
      });
      child.on("exit", (code, signal) => {
        clearTimeout(watchdog);
        // A worker that died takes only its own case with it; the rest go on in a new one.
        if (current !== null) {
          const why = killed ? `gave no answer within ${WATCHDOG_MS} ms and was killed` : `ended (${signal ?? code})`;
          report(current, { ok: false, error: `the worker ${why} during the case` });
          current = null;
          if (queue.length) return resolve(start());
        }
        resolve();
      });
    });

  await Promise.all(Array.from({ length: workers }, start));
  if (queue.length) {
    failed += queue.length;
    console.log(`FAIL ${queue.length} cases not run: no worker could start`);
  }
  // Where the time went: the sum of the cases' own times against the run's wall time, and the slowest.
  times.sort((a, b) => b.ms - a.ms);
  const sum = times.reduce((t, c) => t + c.ms, 0);
  const median = times.length ? times[Math.floor(times.length / 2)].ms : 0;
  console.log(
    `case time: ${(sum / 1000).toFixed(1)} s in all, median ${(median / 1000).toFixed(1)} s; ` +
      `wall time ${((Date.now() - runStarted) / 1000).toFixed(1)} s on ${workers} workers; the slowest:`,
  );
  for (const c of times.slice(0, 10)) console.log(`  ${(c.ms / 1000).toFixed(1)} s  ${c.name}`);
  // Where the case time went by file, and the cases that waited through the page's read retries.
  const byFile = new Map();
  for (const c of times) {
    const f = byFile.get(c.file) ?? { n: 0, ms: 0 };
    byFile.set(c.file, { n: f.n + 1, ms: f.ms + c.ms });
  }
  console.log("case time by file:");
  for (const [file, f] of [...byFile].sort((a, b) => b[1].ms - a[1].ms)) {
    console.log(`  ${(f.ms / 1000).toFixed(1).padStart(7)} s  ${String(f.n).padStart(3)} cases  ${file}`);
  }
  const retried = times.filter((c) => c.readAgain.length);
  if (retried.length) console.log(`cases whose page read again after a failed read (${retried.length}):`);
  for (const c of retried) console.log(`  ${(c.ms / 1000).toFixed(1)} s  ${c.name}: ${c.readAgain.join(", ")}`);
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

if (process.env.PELVAROK_BROWSER_WORKER) await worker();
else await main();
