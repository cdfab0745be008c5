import { ApiError } from "./errors";
import { csrfToken } from "./csrf";
import { apiFetchCommand, isDesktopError, isDesktopPaired, onlineState, setOnline, setSalesAway, toDesktopError, type RequestOwner } from "../desktop/bridge";
import { currentLanguage, currentTexts, serverErrorText } from "../i18n";

type QueryValue = string | number | boolean | null | undefined;
export type QueryParams = Record<string, QueryValue | QueryValue[] | Record<string, QueryValue>>;

export interface RequestOptions {
  params?: {
    path?: Record<string, string | number>;
    query?: QueryParams;
    header?: Record<string, string | undefined>;
  };
  body?: unknown;
  signal?: AbortSignal;
  /**
   * A purchase's sale: whether the shop takes sales is learnt from it, and with its `owner` (the cashier
   * who confirmed it) the core carries it only under that cashier's session.
   */
  purchase?: { owner?: RequestOwner };
}

export interface ApiResult<T> {
  data?: T;
  error?: unknown;
  response: Response;
}

/** Puts URL-encoded path parameters into a template such as /api/v1/orders/{orderId}. */
export function fillPath(template: string, params: Record<string, string | number> = {}): string {
  return template.replace(/\{([^}]+)\}/g, (_m, name: string) => {
    if (!(name in params)) throw new Error(`missing path parameter ${name}`);
    return encodeURIComponent(String(params[name]));
  });
}

/** name=value pairs: absent values left out, arrays repeated, objects as name[key]. */
export function buildQuery(query: QueryParams = {}): string {
  const pairs: string[] = [];
  const enc = encodeURIComponent;
  for (const [name, value] of Object.entries(query)) {
    if (value === undefined || value === null) continue;
    if (Array.isArray(value)) {
      for (const v of value) if (v !== undefined && v !== null) pairs.push(`${enc(name)}=${enc(String(v))}`);
    } else if (typeof value === "object") {
      for (const [k, v] of Object.entries(value)) {
        if (v !== undefined && v !== null) pairs.push(`${enc(`${name}[${k}]`)}=${enc(String(v))}`);
      }
    } else {
      pairs.push(`${enc(name)}=${enc(String(value))}`);
    }
  }
  return pairs.join("&");
}

const NO_BODY = new Set([204, 205, 304]);

/**
 * The fetch function of the client. In a browser (or an unpaired shell) it is the
 * platform's fetch; in a paired shell the request goes through the core.
 */
export async function desktopFetch(request: Request, purchase?: { owner?: RequestOwner }): Promise<Response> {
  if (!(await isDesktopPaired())) return fetch(request);
  const url = new URL(request.url);
  const method = request.method.toUpperCase();
  let body: string | null = null;
  if (method !== "GET" && method !== "HEAD") {
    const text = await request.text();
    body = text === "" ? null : text;
  }
  const headers: [string, string][] = [];
  request.headers.forEach((value, name) => {
    const lower = name.toLowerCase();
    if (lower === "idempotency-key" || lower === "accept") headers.push([lower, value]);
  });
  let reply;
  try {
    const owner = purchase?.owner;
    reply = await apiFetchCommand({ method, path: url.pathname + url.search, body, headers, ...(owner ? { owner } : {}) });
  } catch (e) {
    const err = toDesktopError(e);
    if (err.code === "network_error") {
      // A read that got no answer says the shop is not reached. A write's lost reply says only that its
      // outcome is unknown: the connection may have dropped after the shop took it, while the shop is
      // there for every other request. One read of the shop decides, before the caller hears of it.
      if (method === "GET" || method === "HEAD") setOnline(false);
      else await shopReached();
      // A purchase that got no answer from a shop that answers reads: for selling, the shop is away.
      if (purchase && onlineState.get()) setSalesAway(true);
    }
    throw err;
  }
  setOnline(true);
  // The shop answered a purchase (booked or refused): it takes sales. A server fault is no such answer.
  if (purchase && reply.status < 500) setSalesAway(false);
  const out = new Headers();
  if (reply.content_type) out.set("content-type", reply.content_type);
  if (typeof reply.total_count === "number" && Number.isSafeInteger(reply.total_count) && reply.total_count >= 0) {
    out.set("x-total-count", String(reply.total_count));
  }
  return new Response(NO_BODY.has(reply.status) ? null : reply.body, { status: reply.status, headers: out });
}

let reaching: Promise<void> | null = null;

/** Reads the session from the shop once (joined by every lost reply meanwhile); its outcome sets the online flag. */
function shopReached(): Promise<void> {
  reaching ??= apiFetchCommand({ method: "GET", path: "/api/v1/me", body: null, headers: [] })
    .then(
      () => setOnline(true),
      (e) => {
        if (toDesktopError(e).code === "network_error") setOnline(false);
      },
    )
    .finally(() => {
      reaching = null;
    });
  return reaching;
}

function pageOrigin(): string {
  return typeof window !== "undefined" && window.location ? window.location.origin : "http://localhost";
}

async function send<T>(
  method: string,
  path: string,
  opts: RequestOptions = {},
  read: (text: string) => unknown = JSON.parse,
): Promise<ApiResult<T>> {
  const p = opts.params ?? {};
  const qs = buildQuery(p.query);
  const url = pageOrigin() + fillPath(path, p.path) + (qs ? `?${qs}` : "");
  const headers = new Headers();
  for (const [k, v] of Object.entries(p.header ?? {})) if (v !== undefined) headers.set(k, v);
  let body: string | undefined;
  if (opts.body !== undefined) {
    body = JSON.stringify(opts.body);
    headers.set("Content-Type", "application/json");
  }
  // The CSRF hook: every method but GET and HEAD carries the token.
  if (method !== "GET" && method !== "HEAD" && typeof document !== "undefined") {
    const token = csrfToken(document.cookie);
    if (token !== null) headers.set("X-CSRF-Token", token);
  }
  const request = new Request(url, { method, headers, body, credentials: "same-origin", signal: opts.signal });
  const response = await desktopFetch(request, opts.purchase);
  const length = response.headers.get("content-length");
  const chunked = (response.headers.get("transfer-encoding") ?? "").includes("chunked");
  if (response.status === 204 || method === "HEAD" || (length === "0" && !chunked)) {
    return { response };
  }
  const text = await response.text();
  if (response.ok) {
    return { data: text === "" ? undefined : (read(text) as T), response };
  }
  let error: unknown = text;
  try {
    error = JSON.parse(text);
  } catch {
    /* keep the raw text */
  }
  return { error, response };
}

/** The one client of the shop server's API (paths under /api/v1/). */
export const apiClient = {
  GET: <T>(path: string, opts?: RequestOptions) => send<T>("GET", path, opts),
  POST: <T>(path: string, opts?: RequestOptions) => send<T>("POST", path, opts),
  PUT: <T>(path: string, opts?: RequestOptions) => send<T>("PUT", path, opts),
  PATCH: <T>(path: string, opts?: RequestOptions) => send<T>("PATCH", path, opts),
  DELETE: <T>(path: string, opts?: RequestOptions) => send<T>("DELETE", path, opts),
  HEAD: (path: string, opts?: RequestOptions) => send<never>("HEAD", path, opts),
  /** A reply's text unparsed, for a reply read over the one the screen holds; errors as GET reads them. */
  GETText: (path: string, opts?: RequestOptions) => send<string>("GET", path, opts, (text) => text),
};

function errorParts(error: unknown): { code?: string; message?: string; details?: unknown } {
  if (error && typeof error === "object" && "error" in error) {
    const e = (error as { error: unknown }).error;
    if (e && typeof e === "object") {
      const r = e as { code?: unknown; message?: unknown; details?: unknown };
      return {
        code: typeof r.code === "string" ? r.code : undefined,
        message: typeof r.message === "string" ? r.message : undefined,
        details: r.details,
      };
    }
  }
  return {};
}

async function settle<T>(call: Promise<ApiResult<T>>): Promise<ApiResult<T>> {
  try {
    return await call;
  } catch (e) {
    // The core refused for a reason of its own (a reply too long for it to take, say): the screen
    // says that reason, not a lost connection. Still status 0: what the server did is not known.
    if (isDesktopError(e) && e.code !== "network_error") throw new ApiError(0, e.code, e.message, e.details);
    const lang = currentLanguage();
    throw new ApiError(0, "network_error", serverErrorText(lang, "network_error", currentTexts().errors.network));
  }
}

function check<T>(result: ApiResult<T>): T {
  const { response, error } = result;
  if (error !== undefined || !response.ok) {
    const parts = errorParts(error);
    const code = parts.code ?? `http_${response.status}`;
    const message = parts.message ?? currentTexts().common.unexpected;
    throw new ApiError(response.status, code, serverErrorText(currentLanguage(), code, message), parts.details);
  }
  return result.data as T;
}

/** Awaits a client call and returns its data, or throws an ApiError. */
export async function unwrapApi<T>(call: Promise<ApiResult<T>>): Promise<T> {
  return check(await settle(call));
}

/** Like unwrapApi for a list reply; the total comes from X-Total-Count. */
export async function unwrapList<T>(call: Promise<ApiResult<T[]>>): Promise<{ items: T[]; total: number }> {
  const result = await settle(call);
  const data: unknown = check(result);
  // A list path that answers anything else (an object wrapping the rows, null) has failed:
  // a screen given it as rows would break on it.
  if (data !== undefined && !Array.isArray(data)) {
    throw new ApiError(result.response.status, "unexpected_reply", currentTexts().common.unexpected);
  }
  const items = (data ?? []) as T[];
  const header = result.response.headers.get("x-total-count");
  const n = header === null || header.trim() === "" ? NaN : Number(header);
  return { items, total: Number.isFinite(n) ? n : items.length };
}

/** A random version-4 UUID from the platform's cryptographic source. */
export function newUuid(): string {
  return crypto.randomUUID();
}
