// Runs the browser cases against the fake shop server with Debian's chromium.
import { chromium } from "playwright-core";

export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

const CONTEXT_OPTIONS = {
  locale: "uz-UZ",
  timezoneId: "Asia/Tashkent",
  viewport: { width: 1200, height: 800 },
};

/**
 * One browser for many cases: each case gets a context of its own (its own
 * cookies, storage and cache, as a fresh profile would), and every request off
 * the loopback is refused.
 */
export async function launchBrowser() {
  let browser = null;
  const launch = () =>
    chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });
  return {
    /** `options` may change the context's settings, such as `timezoneId` (the shop's zone by default). */
    async openCase(options = {}) {
      // A browser that crashed in an earlier case does not fail the cases after it.
      if (!browser?.isConnected()) browser = await launch();
      const context = await browser.newContext({ ...CONTEXT_OPTIONS, ...options });
      await context.route(/^(?!https?:\/\/127\.0\.0\.1[:/]).*/, (route) => {
        const u = route.request().url();
        if (u.startsWith("data:") || u.startsWith("blob:")) return route.continue();
        return route.abort("blockedbyclient");
      });
      const page = await context.newPage();
      page.setDefaultTimeout(8000);
      const errors = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      return { context, page, errors, close: () => context.close().catch(() => {}) };
    },
    async close() {
      await browser?.close().catch(() => {});
    },
  };
}

/** The desktop shell's script interface, with a table of answers per command. */
export function fakeShell(config) {
  const calls = [];
  const unexpected = [];
  const handlers = {};
  const idle = {
    enabled: true, current_version: "0.2.2", available: null, required_by_server: false, checked_at_ms: null,
    phase: "idle", downloaded: 0, total: null, error: null,
  };
  const answers = { update_status: { ok: idle }, ...config.answers };
  window.__fakeShell = {
    calls,
    unexpected,
    answers,
    emit(event, payload) {
      let id = 0;
      for (const h of handlers[event] ?? []) h({ event, id: ++id, payload });
    },
    listeners(event) {
      return (handlers[event] ?? []).length;
    },
  };
  const ipc = Object.freeze({
    invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const a = answers[cmd];
      if (!a) {
        unexpected.push(cmd);
        return Promise.reject("unknown command " + cmd);
      }
      if ("err" in a) return Promise.reject(a.err);
      return new Promise((resolve) => setTimeout(() => resolve(a.ok), a.delay ?? 0));
    },
    listen(event, handler) {
      (handlers[event] ??= []).push(handler);
      return Promise.resolve(async () => {
        handlers[event] = (handlers[event] ?? []).filter((h) => h !== handler);
      });
    },
  });
  Object.defineProperty(window, "__ZAVIV_IPC__", { value: ipc, writable: false, configurable: false });
}
