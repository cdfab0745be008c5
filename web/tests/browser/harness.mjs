// Runs the browser cases against the fake shop server with Debian's chromium.
import { readdirSync, readFileSync } from "node:fs";
import { withStaticImports } from "../../scripts/chunk-imports.mjs";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const dist = fileURLToPath(new URL("../../dist/", import.meta.url));

/**
 * The paths of the built chunks whose names start with one of `names`, with every chunk
 * they import statically: what the browser has fetched once such a chunk can run.
 */
export function chunksWithImports(names) {
  const chunks = readdirSync(dist + "assets").filter((f) => f.endsWith(".js") && names.some((n) => f.startsWith(n + "-")));
  return [...withStaticImports(dist, chunks.map((f) => "assets/" + f))].map((f) => "/" + f);
}

/**
 * The features playwright-core (1.66) turns off by its own `--disable-features`. Chromium takes only
 * the last `--disable-features` it is given, so ours repeats them; `launchBrowser` checks at each
 * launch that none is missing.
 */
const PLAYWRIGHT_DISABLED_FEATURES = [
  "AvoidUnnecessaryBeforeUnloadCheckSync", "DestroyProfileOnBrowserClose", "HttpsUpgrades",
  "HttpsFirstBalancedModeAutoEnable", "LensOverlay", "MediaRouter", "PaintHolding", "SuppressFullscreenFromUnfocusedView",
  "ThirdPartyStoragePartitioning", "AvoidCorsURLLoaderRestartOnRedirect", "TcpPortRandomizationWin", "OptimizationHints",
  "NetworkTimeServiceQuerying", "AimEnabled", "PreconnectToSearch", "msForceBrowserSignIn",
  "msEdgeUpdateLaunchServicesPreferredVersion",
];

/**
 * The address bar's pop-up, a web page of its own: every new context's window loads it in a renderer of
 * its own, which took as much processor time as a short case itself (about a third of a run's). No case
 * has an address bar.
 */
const UNUSED_BROWSER_UI = ["WebUIOmniboxPopup", "WebUIOmniboxAimPopup"];

export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // Every host but the fake server's address resolves to nothing, also an address written as
  // numbers: no request of a case leaves the machine. Done by the browser itself rather than by
  // routing each request through this process, which costs a round trip per request.
  "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
  `--disable-features=${[...PLAYWRIGHT_DISABLED_FEATURES, ...UNUSED_BROWSER_UI].join(",")}`,
];

/**
 * How long one step (a click, a navigation, a wait for a text or a condition)
 * may take. Only a hung step reaches it: a busy two-core machine running at a
 * quarter of its speed still takes a small share of it.
 */
export const STEP_TIMEOUT_MS = 30_000;

/** `promise`, or a failure naming `what` once `ms` have passed without it settling. */
export function within(ms, what, promise) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms ${what}`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The waits of waitUntil in progress: each ends early when the fake server takes, answers or holds a
// request, so that a condition on what the server saw is checked at once rather than at the next step.
const waking = new Set();

/** Checks every waitUntil condition again now: the fake server's state has just changed. */
export function wakeWaiters() {
  for (const wake of [...waking]) wake();
}

/**
 * Waits until `cond()` (which may be async) is true: checked again after each step of 50 ms and
 * whenever the fake server's state changes; fails with `what` past the step limit.
 */
export async function waitUntil(cond, what = "a condition") {
  const until = Date.now() + STEP_TIMEOUT_MS;
  for (;;) {
    if (await cond()) return;
    if (Date.now() > until) throw new Error(`timed out after ${STEP_TIMEOUT_MS} ms waiting for ${what}`);
    await new Promise((resolve) => {
      const wake = () => {
        clearTimeout(timer);
        waking.delete(wake);
        resolve();
      };
      const timer = setTimeout(wake, 50);
      waking.add(wake);
    });
  }
}

/**
 * Types `code` and Enter as a keyboard-wedge scanner does, through the
 * browser's own input: each key is stamped `gapMs` (5) after the one before, so the
 * page sees a scanner's burst however slowly a busy machine delivers the keys.
 * The keys go out at once, in order, without waiting for the page to handle each:
 * a scanner does not wait either, and a round trip a key took most of a burst's time.
 */
export async function scanBurst(page, code, gapMs = 5) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const start = Date.now() / 1000;
    const keys = [...code].map((ch) => ({ key: ch, text: ch, windowsVirtualKeyCode: /[0-9a-z]/i.test(ch) ? ch.toUpperCase().charCodeAt(0) : 0 }));
    keys.push({ key: "Enter", code: "Enter", text: "\r", windowsVirtualKeyCode: 13 });
    const sent = [];
    for (const [i, k] of keys.entries()) {
      const timestamp = start + (i * gapMs) / 1000;
      sent.push(cdp.send("Input.dispatchKeyEvent", { type: "keyDown", timestamp, unmodifiedText: k.text, ...k }));
      sent.push(cdp.send("Input.dispatchKeyEvent", { type: "keyUp", timestamp, key: k.key, code: k.code, windowsVirtualKeyCode: k.windowsVirtualKeyCode }));
    }
    await Promise.all(sent);
  } finally {
    await cdp.detach().catch(() => {});
  }
}

/**
 * Types `code` and Enter with real pauses between the keys, as a scanner types at the X server:
 * key i goes out `i × gapMs` after the first, counted from the first rather than from the one
 * before, and, unlike a driver that waits for each key to be handled, the keys do not wait for the
 * page: a page busy with one key finds the next ones queued behind it. Each key carries the time it
 * was due as its own, as the X server stamps a key when the scanner sends it: a test runner held up
 * by a busy machine sends a key late, but the page still sees the burst the row is about, never a
 * pause that no scanner made.
 */
export async function typeBurst(page, code, gapMs) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const keys = [...code].map((ch) => ({ key: ch, text: ch, windowsVirtualKeyCode: /[0-9a-z]/i.test(ch) ? ch.toUpperCase().charCodeAt(0) : 0 }));
    keys.push({ key: "Enter", code: "Enter", text: "\r", windowsVirtualKeyCode: 13 });
    const sent = [];
    const start = performance.now();
    const epoch = Date.now() / 1000;
    for (const [i, k] of keys.entries()) {
      const wait = start + i * gapMs - performance.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      const timestamp = epoch + (i * gapMs) / 1000;
      sent.push(cdp.send("Input.dispatchKeyEvent", { type: "keyDown", timestamp, unmodifiedText: k.text, ...k }));
      sent.push(cdp.send("Input.dispatchKeyEvent", { type: "keyUp", timestamp, key: k.key, code: k.code, windowsVirtualKeyCode: k.windowsVirtualKeyCode }));
    }
    await Promise.all(sent);
  } finally {
    await cdp.detach().catch(() => {});
  }
}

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
/**
 * The first two sales steps of a large catalog: only the tiles in view are drawn, and a code scanned
 * into the search field, where the focus is, adds its item and clears the field. Gives the field and
 * the check of the drawn tiles, which the case repeats after its later steps.
 */
export async function scanIntoTheSearchField(page, tileSelector, code) {
  const tiles = page.locator(tileSelector);
  const drawn = async () => {
    const n = await tiles.count();
    if (!(n > 0 && n < 300)) throw new Error(`${n} tiles drawn`);
  };
  await drawn();
  const search = page.getByLabel("Mahsulot qidirish");
  if (!(await search.evaluate((el) => el === document.activeElement))) throw new Error("the search field has no focus");
  await page.keyboard.type(code, { delay: 10 });
  await page.keyboard.press("Enter");
  await page.getByRole("heading", { name: "Savat · 1" }).waitFor();
  await waitUntil(async () => (await search.inputValue()) === "", "the field cleared");
  return { search, drawn };
}

/**
 * Signs `email` in and opens `path`; without one, the home screen the sign-in sends the user to. In a
 * case's fresh page it signs in through the shop's API in the case's browser context, as the sign-in
 * screen does (the public CSRF cookie, then the login request, whose session cookies the context keeps),
 * and loads the screen at once: that saves loading the sign-in screen and, with a path, the home screen
 * before the one the case is about. A page the case has already used signs in through the sign-in screen,
 * as a person does: what the page does on signing in again (another user, a session's leftovers) is then
 * part of the case.
 */
export async function openSignedIn(page, server, email, password, path = null) {
  if (page.url() !== "about:blank") {
    await page.goto(server.url + "/login");
    await page.getByLabel("Email").fill(email);
    await page.getByLabel("Parol", { exact: true }).fill(password);
    await page.getByRole("button", { name: "Kirish" }).click();
    if (path !== null) {
      await page.waitForURL((u) => !u.pathname.startsWith("/login"));
      await page.goto(server.url + path);
    }
    return;
  }
  await signInThroughApi(page.context(), server, email, password);
  await page.goto(server.url + (path ?? "/"));
  if (path === null) await page.waitForURL((u) => u.pathname !== "/" && !u.pathname.startsWith("/login"));
}

/**
 * Signs `email` in through the shop's API in `context`, as the sign-in screen does (the public CSRF
 * cookie, then the login request, whose session cookies the context keeps), without loading a screen.
 */
export async function signInThroughApi(context, server, email, password) {
  await context.request.get(server.url + "/");
  const pre = (await context.cookies(server.url)).find((c) => c.name === "pv_pcsrf")?.value;
  if (!pre) throw new Error("the server set no public CSRF cookie");
  const r = await context.request.post(server.url + "/api/v1/auth/login", {
    headers: { "x-csrf-token": pre, "content-type": "application/json" },
    data: { email, password },
  });
  if (r.status() !== 200) throw new Error(`signing ${email} in through the API: ${r.status()} ${await r.text()}`);
}

/**
 * A POST through the shop's API with the session `context` holds, as postAsPage sends one, for a case
 * that sets the shop up before its page loads any screen.
 */
export async function postAsSession(context, server, path, body) {
  const csrf = (await context.cookies(server.url)).find((c) => c.name === "pv_csrf")?.value ?? "";
  const r = await context.request.post(server.url + path, {
    headers: { "content-type": "application/json", "x-csrf-token": csrf, "idempotency-key": crypto.randomUUID() },
    data: body,
  });
  return { status: r.status(), body: await r.json().catch(() => null) };
}

/** A POST through the shop's API with this browser's session, as another user of it would send one. */
export function postAsPage(page, path, body) {
  return page.evaluate(
    async ([path, body]) => {
      const csrf = document.cookie.split("; ").find((c) => c.startsWith("pv_csrf="))?.slice(8) ?? "";
      const r = await fetch(path, {
        method: "POST",
        headers: { "content-type": "application/json", "x-csrf-token": csrf, "idempotency-key": crypto.randomUUID() },
        body: JSON.stringify(body),
      });
      return { status: r.status, body: await r.json().catch(() => null) };
    },
    [path, body],
  );
}

/** The till's cashier with pickup, courier cash and customers switched on. */
export function grantTillSidePaths(server) {
  const u = server.state.users["kassir@nonvoy.uz"];
  u.me = {
    ...u.me,
    modules: ["delivery", "customers"],
    permissions: [...u.me.permissions, "settlements.receive", "customers.read", "customers.manage"],
    branches: u.me.branches.map((b) => ({ ...b, pickup_enabled: true })),
  };
}

/**
 * Throws when a browser this process started turns off fewer features than playwright-core asked for:
 * a newer playwright-core's own list, which ours no longer repeats in full, would otherwise be dropped
 * without a word.
 */
function checkDisabledFeatures() {
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    let args;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) !== process.pid) continue;
      args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
    } catch {
      continue; // ended meanwhile
    }
    const lists = args.filter((a) => a.startsWith("--disable-features=")).map((a) => a.slice(19).split(","));
    if (lists.length < 2) continue;
    const missing = lists[0].filter((f) => !lists.at(-1).includes(f));
    if (missing.length) throw new Error(`add to PLAYWRIGHT_DISABLED_FEATURES in harness.mjs: ${missing.join(", ")}`);
  }
}

export async function launchBrowser() {
  let browser = null;
  let launching = null;
  const launch = async () => {
    const b = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });
    try {
      checkDisabledFeatures();
    } catch (e) {
      await b.close();
      throw e;
    }
    return b;
  };
  // A browser that stops answering is left behind (it ends with this process) for a new one.
  const abandon = () => {
    browser?.close().catch(() => {});
    browser = null;
  };
  const open = async (options) => {
    // A browser that crashed in an earlier case does not fail the cases after it.
    // The page opened ahead may be launching one meanwhile: both wait for the same.
    if (!browser?.isConnected()) {
      launching ??= launch().finally(() => (launching = null));
      browser = await launching;
    }
    const opener = browser;
    const context = await opener.newContext({ ...CONTEXT_OPTIONS, ...options });
    const page = await context.newPage();
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    /**
     * True once the context closed; false when the browser did not answer in time and was left, or
     * had already gone (crashed, or left by another page's close meanwhile), which closes every page
     * of it under the case: the case saw the harness, not the page.
     */
    const close = () => {
      if (!opener.isConnected()) return Promise.resolve(false);
      return within(STEP_TIMEOUT_MS, "closing the case's browser context", context.close()).then(
        () => true,
        () => {
          abandon();
          return false;
        },
      );
    };
    return { context, page, errors, close };
  };
  // The next case's context with the usual settings, opened while a case runs: a new context's first
  // page starts a renderer, which takes a second or two on a busy machine. It is as fresh as one opened
  // when asked (nothing has loaded in it), and a case that needs other settings gets a context of its own.
  let spare = null;
  const takeSpare = async () => {
    const s = spare;
    spare = null;
    if (!s) return null;
    const b = await s.catch(() => null);
    if (b && b.context.browser()?.isConnected() && !b.page.isClosed()) return b;
    // Not through b.close(): a spare that is slow to close must not take the browser, and the case
    // about to run in it, away with it.
    b?.context.close().catch(() => {});
    return null;
  };
  const prepareSpare = () => {
    spare = open({});
    spare.catch(() => {});
  };
  const openFresh = async (options) => {
    try {
      return await within(STEP_TIMEOUT_MS, "opening the case's page", open(options));
    } catch {
      abandon();
      return await within(STEP_TIMEOUT_MS, "opening the case's page in a new browser", open(options));
    }
  };
  return {
    /**
     * `options` may change the context's settings, such as `timezoneId` (the shop's zone by default).
     * Opening the case's page is no part of what a case checks: a browser that does not open one in
     * time is replaced once.
     */
    async openCase(options = {}) {
      const usual = Object.keys(options).length === 0;
      let b = usual ? await within(STEP_TIMEOUT_MS, "taking the page opened ahead", takeSpare()).catch(() => null) : null;
      b ??= await openFresh(options);
      // A case with settings of its own leaves the page opened ahead for the next one: opening another
      // would leave that one, its context and its renderer, open until the worker ends.
      if (!spare) prepareSpare();
      return b;
    },
    async close() {
      await takeSpare().then((b) => b?.close()).catch(() => {});
      await browser?.close().catch(() => {});
    },
  };
}

/**
 * The desktop shell's script interface, with a table of answers per command.
 * An answer { ok, hold: true } waits until the case calls
 * window.__fakeShell.release(cmd): a case that looks at what the page shows
 * meanwhile decides when the answer comes, not the machine's speed.
 */
export function fakeShell(config) {
  const calls = [];
  const unexpected = [];
  const handlers = {};
  const held = {};
  const released = new Set();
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
    release(cmd) {
      released.add(cmd);
      for (const answer of held[cmd] ?? []) answer();
      held[cmd] = [];
    },
  };
  // A paired core passes the page's requests to the shop server; here they go to the fake server the page came from.
  // Like the core it takes no reply body above 10 MiB, and refuses it with the core's own error.
  const MAX_REPLY_BYTES = 10 * 1024 * 1024;
  const tooLarge = {
    code: "response_too_large", message: "Server javobi juda katta (10 MiB dan oshdi): do'kon katalogi bitta javobga sig'maydi",
  };
  // The core's deadline of one request (`deadlineMs`, none by default): a request the shop holds past it
  // fails as the network's failure, sent once, as the core's does.
  const send = (args) => {
    const deadline = config.deadlineMs ? AbortSignal.timeout(config.deadlineMs) : undefined;
    return fetch(args.path, {
      method: args.method,
      body: args.body ?? undefined,
      signal: deadline,
      // The core signs its requests itself; the fake server knows only the browser session's CSRF token.
      headers: {
        ...Object.fromEntries(args.headers ?? []),
        ...(args.body != null ? { "content-type": "application/json" } : {}),
        "x-csrf-token": /(?:^|; )pv_csrf=([^;]*)/.exec(document.cookie)?.[1] ?? "",
      },
    });
  };
  const reply = async (r) => {
    const total = r.headers.get("x-total-count");
    const bytes = await r.arrayBuffer();
    if (bytes.byteLength > MAX_REPLY_BYTES) return Promise.reject(tooLarge);
    const body = new TextDecoder().decode(bytes);
    return { status: r.status, content_type: r.headers.get("content-type"), body, total_count: total === null ? null : Number(total) };
  };
  // Who is signed in at the core (`cashier`: the user's id and the pairing's device id as `shop`; null:
  // nobody): a request the page marks with its owner leaves only under that owner's session, and is
  // otherwise answered by the core itself. Undefined: a case that plays no cashier, and nothing is checked.
  window.__fakeShell.cashier = config.cashier;
  const notOwners = {
    code: "not_owners_session", message: "Bu xarid faqat uni tasdiqlagan kassirning sessiyasida yuboriladi: hozir u tizimga kirmagan",
  };
  const ownersSession = (args) => {
    const at = window.__fakeShell.cashier;
    return !args.owner || at === undefined || (at !== null && at.user === args.owner.user && at.shop === args.owner.shop);
  };
  // The core's forwarding: a request that gets no reply is the network gone.
  const proxied = (args) =>
    ownersSession(args)
      ? send(args).then(reply, () => Promise.reject({ code: "network_error", message: "Server bilan aloqa yo'q" }))
      : Promise.reject(notOwners);
  // For cases that play the forwarding themselves: a reply that never comes fails as fetch fails, an
  // outcome unknown (the network gone would turn the till to the offline cashier).
  window.__fakeShell.forward = (args) => (ownersSession(args) ? send(args).then(reply) : Promise.reject(notOwners));
  // The core's page state: a stored map that outlives a reload of the case's page, as the core's file does.
  const pageState = {
    read: () => JSON.parse(sessionStorage.getItem("__fakeShell.pageState") ?? "{}"),
    page_state_read: (args) => pageState.read()[args.key] ?? null,
    page_state_write(args) {
      if ((args.value?.length ?? 0) > 1024 * 1024) throw { code: "invalid_args", message: "value too large" };
      const kept = pageState.read();
      if (args.value === null) delete kept[args.key];
      else kept[args.key] = args.value;
      sessionStorage.setItem("__fakeShell.pageState", JSON.stringify(kept));
      return null;
    },
  };
  window.__fakeShell.pageState = pageState.read;
  const ipc = Object.freeze({
    invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      // A later init script may set window.__fakeShell.route(cmd, args) to answer by the arguments.
      const routed = window.__fakeShell.route?.(cmd, args);
      if (routed) return "err" in routed ? Promise.reject(routed.err) : Promise.resolve(routed.ok);
      // An answer may differ by the request's path (api_fetch): { byPath: { path: answer }, ...fallback }.
      const a = answers[cmd]?.byPath?.[args?.path] ?? answers[cmd];
      if (!a && (cmd === "page_state_read" || cmd === "page_state_write")) return new Promise((resolve) => resolve(pageState[cmd](args)));
      if (!a && cmd === "api_fetch" && config.proxy) return proxied(args);
      if (!a) {
        unexpected.push(cmd);
        return Promise.reject("unknown command " + cmd);
      }
      if ("err" in a) return Promise.reject(a.err);
      if (a.hold && !released.has(cmd)) return new Promise((resolve) => (held[cmd] ??= []).push(() => resolve(a.ok)));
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

/** The core's desktop_status of a till paired with Kassa 1 of Nonvoy do'koni and signed in. */
export function pairedStatus() {
  return {
    app_version: "0.2.2", schema_version: 6, paired: true, grant: null, grant_error: null,
    journal: { pending: 0, sending: 0, synced: 0, conflict: 0, oldest_unsynced_ms: null },
    device: {
      base_url: "https://dokon.pelvarok.uz", device_id: "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d", tenant_id: "t-1",
      tenant_slug: "nonvoy", tenant_name: "Nonvoy do'koni", branch_id: "b-1", register_id: "r-1", register_name: "Kassa 1",
      paired_at_ms: 1700000000000,
    },
    signed_in: true, sync: null, online: true, last_base_url: null, update: null,
  };
}
