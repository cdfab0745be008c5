// Runs the browser cases against the fake shop server with Debian's chromium.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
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

/**
 * A fresh browser profile per case; every request off the loopback is refused.
 * `timezoneId` runs the browser in another zone than the shop's (the default is the shop's own).
 */
export async function openBrowser({ timezoneId = "Asia/Tashkent" } = {}) {
  const dir = await mkdtemp(join(tmpdir(), "pelvarok-chromium-"));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    locale: "uz-UZ",
    timezoneId,
    viewport: { width: 1200, height: 800 },
  });
  await context.route(/^(?!https?:\/\/127\.0\.0\.1[:/]).*/, (route) => {
    const u = route.request().url();
    if (u.startsWith("data:") || u.startsWith("blob:")) return route.continue();
    return route.abort("blockedbyclient");
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(8000);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  return {
    context,
    page,
    errors,
    async close() {
      await context.close();
      await rm(dir, { recursive: true, force: true });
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
      // An answer may differ by the request's path (api_fetch): { byPath: { path: answer }, ...fallback }.
      const a = answers[cmd]?.byPath?.[args?.path] ?? answers[cmd];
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
