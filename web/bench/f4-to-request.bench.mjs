// The till's F4 to its sale request in a plain browser against the fake shop (web/dist, Debian's
// chromium): ROUNDS sales (20 by default) of a 20-line cart, and as many of a 1-line cart as the
// baseline measured in the same run, each timed from the F4 key to the request leaving the page.
// The cashier's Enter is given by the page itself as soon as the confirm button can take it, so
// the figure is the page's own time and not the driver's round trips. `make bench` runs it.
import { fileURLToPath } from "node:url";
import { startFakeServer } from "../tests/fake-server/server.mjs";
import { launchBrowser, openSignedIn } from "../tests/browser/harness.mjs";

const ROUNDS = Number(process.env.F4_BENCH_ROUNDS) || 20;
const dist = fileURLToPath(new URL("../dist", import.meta.url));

/** The F4-to-request times of `rounds` sales of the first `lines` goods of "Boshqa". */
async function measure(page, lines, rounds) {
  const times = [];
  for (let round = 0; round < rounds; round++) {
    for (let i = 1; i <= lines; i++) await page.getByRole("button", { name: new RegExp(`^Mahsulot ${String(i).padStart(2, "0")}`) }).click();
    await page.getByRole("heading", { name: `Savat · ${lines}` }).waitFor();
    await page.keyboard.press("F4");
    await page.getByRole("heading", { name: "Savdo yakunlandi" }).waitFor();
    const [f4, post] = await page.evaluate(() => [window.__f4.at(-1), window.__posts.at(-1)]);
    times.push(post - f4);
    await page.getByRole("button", { name: "Yangi savdo" }).click();
  }
  times.sort((a, b) => a - b);
  const mid = Math.floor(times.length / 2);
  return { median: times.length % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2, min: times[0], max: times.at(-1) };
}

const server = await startFakeServer({ distDir: dist });
const browser = await launchBrowser();
const b = await browser.openCase();
try {
  const { page } = b;
  await openSignedIn(page, server, "kassir@nonvoy.uz", "kassir-parol-1", "/pos");
  await page.getByRole("button", { name: /^Non\b/ }).waitFor();
  await page.evaluate(() => {
    window.__f4 = [];
    window.__posts = [];
    window.addEventListener("keydown", (e) => e.key === "F4" && window.__f4.push(performance.now()), true);
    const orig = window.fetch;
    window.fetch = (input, init) => {
      const url = typeof input === "string" ? input : input.url;
      const method = (init?.method ?? (typeof input === "string" ? "GET" : input.method)).toUpperCase();
      if (method === "POST" && url.includes("/api/v1/store/pos/sales")) window.__posts.push(performance.now());
      return orig(input, init);
    };
    new MutationObserver(() => {
      const button = [...document.querySelectorAll("button[type=submit]")].find(
        (el) => el.textContent === "To'lovni tasdiqlash" && !el.disabled && !el.dataset.sent,
      );
      if (button) {
        button.dataset.sent = "1";
        button.form.requestSubmit();
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
  await page.getByRole("button", { name: "Boshqa" }).click();
  // A sale thrown away first: the payment's code and the first request take the cold start.
  await measure(page, 1, 1);
  const one = await measure(page, 1, ROUNDS);
  const twenty = await measure(page, 20, ROUNDS);
  const sent = server.requests("POST", "/api/v1/store/pos/sales");
  if (sent.length !== 1 + 2 * ROUNDS || sent.at(-1).body.items.length !== 20) throw new Error(`${sent.length} sales sent`);
  const row = (what, f) => console.log(`${what.padEnd(34)} median ${f.median.toFixed(1)} ms (min ${f.min.toFixed(1)}, max ${f.max.toFixed(1)})`);
  console.log(`F4 to the sale request, ${ROUNDS} sales each:`);
  row("1-line cart (baseline)", one);
  row("20-line cart", twenty);
  console.log(`20 lines against 1: ×${(twenty.median / one.median).toFixed(2)}`);
} finally {
  await b.close();
  await browser.close();
  await server.close();
}
