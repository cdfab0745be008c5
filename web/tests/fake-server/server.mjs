// A fake shop server for the page's browser tests: serves web/dist with the
// route fallback and the API paths the sign-in screens use, with cookie
// sessions, CSRF checks, error envelopes, X-Total-Count, a request log and
// per-path fault injection (an error, a dropped request, or a lost reply).
// Listens on 127.0.0.1 only, on a random port.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";
import { randomBytes } from "node:crypto";
import { readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/vnd.microsoft.icon",
  ".txt": "text/plain",
  ".webmanifest": "application/manifest+json",
  ".json": "application/json",
};

const token = () => randomBytes(18).toString("base64url");

export function defaultUsers() {
  const tenant = { id: "t-1", name: "Nonvoy do'koni", timezone: "Asia/Tashkent", currency: "UZS" };
  const branches = [
    { id: "b-1", name: "Markaz", dine_in_enabled: true, kitchen_enabled: true, delivery_enabled: true },
  ];
  const me = (id, name, roles, permissions, extra = {}) => ({
    tenant, user: { id, display_name: name }, roles, permissions, modules: ["restaurant"], branches,
    must_change_password: false, ...extra,
  });
  return {
    "owner@nonvoy.uz": {
      password: "owner-parol-1",
      me: me("u-1", "Dilshod", ["owner"], ["reports.read", "pos.sell", "orders.read", "devices.manage", "customers.read"]),
    },
    "kassir@nonvoy.uz": { password: "kassir-parol-1", me: me("u-2", "Malika", ["cashier"], ["pos.sell"]) },
    "yangi@nonvoy.uz": {
      password: "vaqtinchalik-1",
      me: me("u-3", "Aziz", ["cashier"], ["pos.sell"], { must_change_password: true }),
    },
    "menejer@nonvoy.uz": {
      password: "menejer-parol-1",
      me: me("u-4", "Sardor", ["manager"], ["reports.read", "orders.read"]),
    },
  };
}

/**
 * Each screen's paths live in a module of their own under routes/: it exports
 * `handle(ctx)`, which answers and returns true when the request is its own,
 * and optionally `seed(state)`, which adds that screen's data to a fresh state.
 */
const routesDir = fileURLToPath(new URL("./routes/", import.meta.url));
let routeModules = [];
async function loadRoutes() {
  let names = [];
  try {
    names = readdirSync(routesDir).filter((n) => n.endsWith(".mjs")).sort();
  } catch {
    names = [];
  }
  routeModules = await Promise.all(names.map((n) => import(new URL(`./routes/${n}`, import.meta.url).href)));
}

function freshState(scenario) {
  const state = {
    tenant: { name: "Nonvoy do'koni", business_type: "retail" },
    users: defaultUsers(),
    sessions: new Map(), // session id -> { email, csrf }
    registers: [
      { id: "r-1", name: "Kassa 1", is_active: true },
      { id: "r-2", name: "Kassa 2", is_active: true },
      { id: "r-3", name: "Eski kassa", is_active: false },
    ],
    devices: [{ id: "d-1", status: "active", register_id: "r-1" }],
    connectCodes: [],
    faults: new Map(), // "METHOD path" or "* path" -> { status (0, "booked", "held" or an HTTP status), body, times }
    log: [],
    unexpected: [], // API requests that no handler knows: a case that makes one fails
    idempotency: new Map(), // "METHOD path key" -> { body, status, reply }
    held: [], // the releases of requests held by a "held" fault
  };
  for (const m of routeModules) m.seed?.(state);
  scenario?.shape(state);
  return state;
}

function cookies(req) {
  const out = {};
  for (const part of (req.headers.cookie ?? "").split(/;\s*/)) {
    const i = part.indexOf("=");
    if (i > 0) out[part.slice(0, i)] = part.slice(i + 1);
  }
  return out;
}

function send(res, status, body, headers = {}) {
  const text = body === undefined ? "" : typeof body === "string" ? body : JSON.stringify(body);
  res.writeHead(status, {
    "content-type": typeof body === "string" ? "text/plain" : "application/json",
    "cache-control": "no-store",
    ...headers,
  });
  res.end(text);
}

/** The request is carried out as usual, but its answer never reaches the page: the connection drops instead. */
function loseReply(req, res) {
  res.setHeader = () => res;
  res.writeHead = () => res;
  res.write = () => true;
  res.end = () => {
    req.socket.destroy();
    return res;
  };
}

const fail = (res, status, code, message, extra = {}) => send(res, status, { error: { code, message } }, extra);

/**
 * `onChange`: called whenever a request reaches the API, is answered, drops or is held: a test that
 * waits on the server's state checks it again then.
 * `forwarded`: the server stands behind another fake that owns the device's own
 * protocol (pairing, device sessions, grants) and names the signed-in user of
 * each request in `x-fake-user`; cookies and CSRF then play no part.
 * `scenario`: a module under scenarios/ whose `shape(state)` changes the seed.
 */
export async function startFakeServer({ distDir, forwarded = false, scenario = null, onChange = () => {} }) {
  await loadRoutes();
  if (scenario !== null && !/^[a-z-]+$/.test(scenario)) throw new Error(`unknown scenario: ${scenario}`);
  const shaper = scenario ? await import(new URL(`./scenarios/${scenario}.mjs`, import.meta.url).href) : null;
  const state = freshState(shaper);
  const root = normalize(distDir);

  async function serveStatic(req, res, pathname) {
    const setPre = cookies(req).pv_pcsrf ? {} : { "set-cookie": `pv_pcsrf=${token()}; Path=/; SameSite=Strict` };
    let rel = decodeURIComponent(pathname);
    const candidate = normalize(join(root, rel));
    if (candidate.startsWith(root + sep) && extname(candidate) !== "") {
      try {
        const data = await readFile(candidate);
        // The build names each asset by its content hash, as a shop server serves them: kept by the browser,
        // so that a case's later page loads parse no chunk anew (each case's context starts empty).
        const kept = rel.startsWith("/assets/") ? { "cache-control": "public, max-age=31536000, immutable" } : {};
        res.writeHead(200, { "content-type": TYPES[extname(candidate)] ?? "application/octet-stream", ...kept, ...setPre });
        res.end(data);
        return;
      } catch {
        /* fall through to the document */
      }
    }
    rel = "index.html";
    const data = await readFile(join(root, rel));
    res.writeHead(200, { "content-type": TYPES[".html"], "cache-control": "no-store", ...setPre });
    res.end(data);
  }

  function sessionOf(req) {
    const named = req.headers["x-fake-user"];
    if (forwarded && typeof named === "string" && state.users[named]) return { email: named, csrf: null };
    const id = cookies(req).pv_session;
    return id ? state.sessions.get(id) : undefined;
  }

  function csrfOk(req) {
    if (forwarded) return true;
    const c = cookies(req);
    const header = req.headers["x-csrf-token"];
    const s = sessionOf(req);
    if (s) return header === s.csrf && c.pv_csrf === s.csrf;
    return typeof header === "string" && header !== "" && header === c.pv_pcsrf;
  }

  async function api(req, res, url, body) {
    const method = req.method;
    const path = url.pathname;
    const fault = state.faults.get(`${method} ${path}`) ?? state.faults.get(`* ${path}`);
    if (fault && fault.times !== 0) {
      if (fault.times > 0) fault.times -= 1;
      if (fault.status === 0) {
        req.socket.destroy();
        return;
      }
      if (fault.status === "booked") loseReply(req, res);
      else if (fault.status === "hung") {
        // Taken and never answered nor carried out: the connection stays open until the client gives up.
        return new Promise((resolve) => res.on("close", resolve));
      } else if (fault.status === "held") {
        await new Promise((resolve) => {
          state.held.push(resolve);
          onChange();
        });
      }
      else return send(res, fault.status, fault.body, fault.headers ?? {});
    }
    if (method !== "GET" && method !== "HEAD" && !csrfOk(req)) {
      return fail(res, 403, "csrf_failed", "Sessiya eskirdi. Sahifani yangilang");
    }
    const s = sessionOf(req);
    const user = s ? state.users[s.email] : undefined;
    const needUser = () => {
      if (!user) fail(res, 401, "unauthorized", "Tizimga kiring");
      return user;
    };

    if (method === "GET" && path === "/api/v1/public/tenant") return send(res, 200, state.tenant);
    if (method === "POST" && path === "/api/v1/auth/login") {
      const u = state.users[String(body?.email ?? "").toLowerCase()];
      if (!u || u.password !== body?.password) {
        return fail(res, 401, "invalid_credentials", "Email yoki parol noto'g'ri");
      }
      const id = token();
      const csrf = token();
      state.sessions.set(id, { email: body.email.toLowerCase(), csrf });
      return send(res, 200, u.me, {
        "set-cookie": [`pv_session=${id}; Path=/; HttpOnly; SameSite=Lax`, `pv_csrf=${csrf}; Path=/; SameSite=Lax`],
      });
    }
    if (method === "GET" && path === "/api/v1/me") {
      if (!needUser()) return;
      return send(res, 200, user.me);
    }
    if (method === "POST" && path === "/api/v1/auth/logout") {
      if (s) state.sessions.delete(cookies(req).pv_session);
      // The session's CSRF cookie ends with it: the next sign-in is checked against the public one.
      res.writeHead(204, { "set-cookie": ["pv_session=; Path=/; Max-Age=0", "pv_csrf=; Path=/; Max-Age=0"] });
      return res.end();
    }
    if (method === "POST" && path === "/api/v1/auth/change-password") {
      if (!needUser()) return;
      if (body?.current_password !== user.password) return fail(res, 400, "invalid_credentials", "Joriy parol noto'g'ri");
      if (typeof body?.new_password !== "string" || body.new_password.length < 10) {
        return fail(res, 400, "password_too_short", "Parol kamida 10 belgidan iborat bo'lsin");
      }
      user.password = body.new_password;
      user.me = { ...user.me, must_change_password: false };
      res.writeHead(204);
      return res.end();
    }
    if (method === "GET" && path === "/api/v1/store/registers") {
      if (!needUser()) return;
      // Without a branch the till filters the registers itself by their branch_id.
      const branch = url.searchParams.get("branch_id");
      const items = branch === null || branch === "b-1" ? state.registers : [];
      return send(res, 200, items, { "x-total-count": String(items.length) });
    }
    if (method === "GET" && path === "/api/v1/store/devices") {
      if (!needUser()) return;
      return send(res, 200, state.devices, { "x-total-count": String(state.devices.length) });
    }
    if (method === "POST" && path === "/api/v1/store/devices/connect") {
      if (!needUser()) return;
      if (typeof body?.code_challenge !== "string" || body.code_challenge.length !== 43) {
        return fail(res, 400, "invalid_request", "So'rov noto'g'ri");
      }
      const code = "one-time-" + token();
      state.connectCodes.push({ code, body });
      return send(res, 200, { code });
    }
    const ctx = {
      req, res, url, body, method, path, state, session: s, user, needUser, send, fail,
      /** The caller's permission, or a 403 answered for it. */
      allow(permission) {
        if (!needUser()) return false;
        if (user.me.permissions.includes(permission)) return true;
        fail(res, 403, "forbidden", "Ruxsat yo'q");
        return false;
      },
      /**
       * Runs `produce` (which returns [status, body, headers?]) once per Idempotency-Key: the same key
       * with the same body answers the first reply again; with another body it is refused.
       */
      idempotent(produce) {
        const key = req.headers["idempotency-key"];
        if (!key) {
          const [status, reply, headers] = produce();
          return send(res, status, reply, headers ?? {});
        }
        const id = `${method} ${path} ${key}`;
        const text = JSON.stringify(body ?? null);
        const kept = state.idempotency.get(id);
        if (kept) {
          if (kept.body !== text) {
            return fail(res, 422, "idempotency_key_reused", "So'rov boshqa ma'lumot bilan allaqachon yuborilgan");
          }
          return send(res, kept.status, kept.reply, kept.headers ?? {});
        }
        const [status, reply, headers] = produce();
        if (status < 500) state.idempotency.set(id, { body: text, status, reply, headers });
        return send(res, status, reply, headers ?? {});
      },
    };
    for (const m of routeModules) {
      if (await m.handle(ctx)) return;
    }
    state.unexpected.push(`${method} ${path}`);
    return fail(res, 404, "not_found", "Topilmadi");
  }

  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url, "http://127.0.0.1");
      let raw = "";
      for await (const chunk of req) raw += chunk;
      let body = raw;
      if (raw && (req.headers["content-type"] ?? "").includes("application/json")) {
        try {
          body = JSON.parse(raw);
        } catch {
          return fail(res, 400, "invalid_request", "JSON noto'g'ri");
        }
      }
      if (forwarded && req.method === "GET" && url.pathname === "/__test/state") {
        return send(res, 200, JSON.stringify(state, (_k, v) => (v instanceof Map ? Object.fromEntries(v) : v)), {
          "content-type": "application/json",
        });
      }
      if (url.pathname.startsWith("/api/")) {
        const entry = {
          method: req.method,
          path: url.pathname + url.search,
          headers: {
            "content-type": req.headers["content-type"],
            "x-csrf-token": req.headers["x-csrf-token"],
            "idempotency-key": req.headers["idempotency-key"],
          },
          body: raw === "" ? null : body,
          // Whose session carried it (its user's e-mail), or null: which token a sale went under.
          session: sessionOf(req)?.email ?? null,
        };
        state.log.push(entry);
        onChange();
        // The status once the answer has gone out (never for a dropped or lost one). When it was asked
        // and when it failed, out of sight of a case's comparisons, tell the runner which reads the
        // page made again after a failure.
        const hidden = (key, value) => Object.defineProperty(entry, key, { value, enumerable: false });
        hidden("at", Date.now());
        res.on("finish", () => {
          entry.status = res.statusCode;
          if (res.statusCode >= 500) hidden("failedAt", Date.now());
          onChange();
        });
        res.on("close", () => {
          if (!res.writableFinished) hidden("failedAt", Date.now());
          onChange();
        });
        return await api(req, res, url, body);
      }
      return await serveStatic(req, res, url.pathname);
    } catch (e) {
      send(res, 500, { error: { code: "internal_error", message: String(e?.message ?? e) } });
    }
  });

  // The cases' own requests (a sign-in through the API) go over a kept-alive connection. Node
  // closes one left idle for 5 s, and a client slowed by a busy machine could send on it just
  // as it closed: the request failed with ECONNRESET. Idle connections stay open until close().
  server.keepAliveTimeout = 0;
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = server.address().port;
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    state,
    /**
     * Answers the path with this status and body until `times` requests have seen it (-1: always).
     * Status 0 drops the connection before the request is read (nothing is booked); status "booked"
     * carries the request out and then drops the connection instead of answering (a lost reply);
     * status "held" keeps the request waiting unanswered until `release()`, then serves it as usual; status
     * "hung" keeps it unanswered until the client gives up, and never carries it out.
     */
    fault(method, path, status, body, times = -1, headers = {}) {
      state.faults.set(`${method} ${path}`, { status, body, times, headers });
    },
    /** Lets every held request go on. */
    release() {
      for (const go of state.held.splice(0)) go();
    },
    // A request still held by an earlier case is left hanging: served now, it would book in the fresh state.
    reset() {
      Object.assign(state, freshState(shaper));
    },
    requests(method, path) {
      return state.log.filter((r) => r.method === method && r.path.split("?")[0] === path);
    },
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
