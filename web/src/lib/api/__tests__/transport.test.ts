import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { onlineManager } from "@tanstack/react-query";
import table from "../../../../tests/fixtures/bridge_commands.json";
import { apiClient, buildQuery, fillPath, unwrapApi, unwrapList } from "../client";
import { csrfToken } from "../csrf";
import { ApiError } from "../errors";
import { createQueryClient, queryRetryDelay, shouldRetryQuery } from "../query-client";
import { DesktopError, resetPairedCache } from "../../desktop/bridge";
import { onlineState, salesState, sellOffline, setOnline, setSalesAway } from "../../desktop/online";
import { installFakeShell } from "../../desktop/__tests__/fake-shell";

const paired = {
  app_version: "0.2.2", schema_version: 6, paired: true, grant: null, grant_error: null,
  journal: { pending: 0, sending: 0, synced: 0, conflict: 0, oldest_unsynced_ms: null },
  device: { device_id: "d-1" }, signed_in: true, sync: null, online: true, last_base_url: null, update: null,
};

beforeEach(() => {
  resetPairedCache();
  setOnline(true);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

/** A browser fetch that answers from a table and keeps what it was sent. */
function stubFetch(answer: (req: Request) => Response | Promise<Response>) {
  const sent: { method: string; url: string; headers: Record<string, string>; body: string }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (req: Request) => {
      sent.push({
        method: req.method,
        url: req.url,
        headers: Object.fromEntries(req.headers.entries()),
        body: req.method === "GET" || req.method === "HEAD" ? "" : await req.clone().text(),
      });
      return answer(req);
    }),
  );
  return sent;
}

const json = (status: number, body: unknown, headers: Record<string, string> = {}) =>
  new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json", ...headers } });

describe("CSRF cookie", () => {
  it.each([
    ["none", "a=1; b=2", null],
    ["only the public fallback", "x=1; pv_pcsrf=P4", "P4"],
    ["host cookie beats the others", "pv_pcsrf=P4; pv_csrf=C2; __Host-pv_csrf=H1; __Host-pv_pcsrf=H3", "H1"],
    ["pv_csrf beats the pcsrf pair", "__Host-pv_pcsrf=H3; pv_csrf=C2", "C2"],
    ["__Host-pv_pcsrf beats pv_pcsrf", "pv_pcsrf=P4; __Host-pv_pcsrf=H3", "H3"],
    ["the value is not decoded", "pv_csrf=a%20b=c", "a%20b=c"],
    ["a longer name does not match", "xpv_csrf=1; pv_csrf_old=2", null],
    ["an empty cookie string", "", null],
  ])("%s", (_n, cookies, want) => expect(csrfToken(cookies)).toBe(want));

  it.each([
    ["PUT", "only-pcsrf", "pv_pcsrf=tok"],
    ["POST", "only-pcsrf", "pv_pcsrf=tok"],
    ["DELETE", "only-pcsrf", "pv_pcsrf=tok"],
  ])("%s carries X-CSRF-Token", async (method, _n, cookie) => {
    vi.stubGlobal("document", { cookie });
    const sent = stubFetch(() => new Response(null, { status: 204 }));
    await (apiClient as unknown as Record<string, (p: string) => Promise<unknown>>)[method]("/api/v1/x");
    expect(sent[0].headers["x-csrf-token"]).toBe("tok");
  });

  it("GET carries no CSRF header", async () => {
    vi.stubGlobal("document", { cookie: "pv_csrf=tok" });
    const sent = stubFetch(() => json(200, {}));
    await apiClient.GET("/api/v1/me");
    expect(sent[0].headers["x-csrf-token"]).toBeUndefined();
  });
});

describe("request building", () => {
  it.each([
    [{ limit: 50, offset: 0 }, "limit=50&offset=0"],
    [{ a: null, b: undefined, c: "x y" }, "c=x%20y"],
    [{ ids: ["1", "2"], none: [] }, "ids=1&ids=2"],
    [{ f: { status: "open", q: "a&b" } }, "f%5Bstatus%5D=open&f%5Bq%5D=a%26b"],
    [{ flag: true }, "flag=true"],
  ])("query %j", (q, want) => expect(buildQuery(q)).toBe(want));

  it("fills URL-encoded path parameters", () => {
    expect(fillPath("/api/v1/orders/{orderId}/lines/{n}", { orderId: "a/b c", n: 3 })).toBe("/api/v1/orders/a%2Fb%20c/lines/3");
    expect(() => fillPath("/api/v1/orders/{orderId}", {})).toThrow("missing path parameter orderId");
  });

  it("sends a JSON body with its content type and the idempotency key", async () => {
    const sent = stubFetch(() => json(201, { id: "o-1" }));
    const data = await unwrapApi(
      apiClient.POST<{ id: string }>("/api/v1/store/orders", {
        params: { header: { "Idempotency-Key": "k-1" } },
        body: { a: 1 },
      }),
    );
    expect(data).toEqual({ id: "o-1" });
    expect(sent[0]).toMatchObject({
      method: "POST",
      url: "http://localhost/api/v1/store/orders",
      body: '{"a":1}',
      headers: { "content-type": "application/json", "idempotency-key": "k-1" },
    });
  });
});

describe("unwrapApi", () => {
  it.each([
    ["a 404 error body", () => json(404, { error: { code: "not_found", message: "Topilmadi", details: { id: 1 } } }), 404, "not_found", "Topilmadi", { id: 1 }],
    ["a 502 that is not JSON", () => new Response("<html>bad gateway</html>", { status: 502 }), 502, "http_502", "Kutilmagan xato", undefined],
    ["a 400 without the error member", () => json(400, { oops: true }), 400, "http_400", "Kutilmagan xato", undefined],
    ["a refused connection", () => Promise.reject(new TypeError("Failed to fetch")), 0, "network_error", "Server bilan aloqa yo'q. Internetni tekshiring", undefined],
    ["a 2xx body that does not parse", () => new Response("{not json", { status: 200 }), 0, "network_error", "Server bilan aloqa yo'q. Internetni tekshiring", undefined],
  ])("%s", async (_n, answer, status, code, message, details) => {
    stubFetch(answer as () => Response);
    const err = (await unwrapApi(apiClient.GET("/api/v1/x")).catch((e: unknown) => e)) as ApiError;
    expect(err).toBeInstanceOf(ApiError);
    expect(err).toMatchObject({ status, code, message });
    expect(err.details).toEqual(details);
  });

  it.each([
    ["204", () => new Response(null, { status: 204 })],
    ["empty 200", () => new Response("", { status: 200 })],
    ["Content-Length 0", () => new Response("", { status: 200, headers: { "content-length": "0" } })],
  ])("%s gives no data and no error", async (_n, answer) => {
    stubFetch(answer);
    expect(await unwrapApi(apiClient.GET("/api/v1/x"))).toBeUndefined();
  });

  it("shows the Russian text of a known code in Russian", async () => {
    vi.resetModules();
    const i18n = await import("../../i18n");
    const client = await import("../client");
    await i18n.setLanguage("ru");
    stubFetch(() => json(404, { error: { code: "not_found", message: "Topilmadi" } }));
    await expect(client.unwrapApi(client.apiClient.GET("/api/v1/x"))).rejects.toMatchObject({ message: "Не найдено" });
    stubFetch(() => json(409, { error: { code: "brand_new_code", message: "Server matni" } }));
    await expect(client.unwrapApi(client.apiClient.GET("/api/v1/x"))).rejects.toMatchObject({ message: "Server matni" });
    stubFetch(() => Promise.reject(new TypeError("x")));
    await expect(client.unwrapApi(client.apiClient.GET("/api/v1/x"))).rejects.toMatchObject({
      message: "Нет связи с сервером. Проверьте интернет",
    });
  });
});

describe("unwrapList totals", () => {
  const items = Array.from({ length: 7 }, (_, i) => ({ id: i }));
  it.each([
    ["the header", { "x-total-count": "120" }, 120],
    ["no header", {}, 7],
    ["a header that is no number", { "x-total-count": "lots" }, 7],
    ["an empty header", { "x-total-count": "" }, 7],
    ["zero", { "x-total-count": "0" }, 0],
  ])("total from %s", async (_n, headers, total) => {
    stubFetch(() => json(200, items, headers));
    const r = await unwrapList(apiClient.GET<{ id: number }[]>("/api/v1/store/products"));
    expect(r).toEqual({ items, total });
  });

  it.each([
    ["an object holding the list", { items, total: 7 }],
    ["a bare object", {}],
    ["null", null],
    ["a number", 7],
    ["a text", "[]"],
  ])("a reply of %s is a failed request, not a list", async (_n, body) => {
    stubFetch(() => json(200, body));
    await expect(unwrapList(apiClient.GET<{ id: number }[]>("/api/v1/store/products"))).rejects.toMatchObject({
      name: "ApiError",
      status: 200,
      code: "unexpected_reply",
      message: "Kutilmagan xato",
    });
  });
});

describe("query cache defaults", () => {
  it.each([
    ["a plain error", 0, new Error("x"), true],
    ["a desktop error", 1, new DesktopError("storage_error", "x"), true],
    ["no connection", 1, new ApiError(0, "network_error", "x"), true],
    ["a server fault", 0, new ApiError(502, "http_502", "x"), true],
    ["a 500", 1, new ApiError(500, "internal_error", "x"), true],
    ["a third try", 2, new ApiError(502, "http_502", "x"), false],
    ["a 404", 0, new ApiError(404, "not_found", "x"), false],
    ["a 401", 0, new ApiError(401, "unauthorized", "x"), false],
    ["a 499", 0, new ApiError(499, "x", "x"), false],
    ["a reply too long for the core", 0, new ApiError(0, "response_too_large", "x"), false],
    ["another refusal of the core", 0, new ApiError(0, "not_paired", "x"), true],
  ])("%s after %s retries: retry %s", (_n, count, err, want) => expect(shouldRetryQuery(count, err)).toBe(want));

  it.each([
    [0, 1000],
    [1, 2000],
    [4, 16000],
    [5, 30000],
    [10, 30000],
  ])("delay before retry %s is %s ms", (n, ms) => expect(queryRetryDelay(n)).toBe(ms));
});

describe("the window's offline flag holds no request back", () => {
  afterEach(() => onlineManager.setOnline(true));

  it.each([
    ["a read", (qc: ReturnType<typeof createQueryClient>, fn: () => Promise<unknown>) => qc.fetchQuery({ queryKey: ["x"], queryFn: fn, retry: false })],
    ["a change", (qc: ReturnType<typeof createQueryClient>, fn: () => Promise<unknown>) =>
      qc.getMutationCache().build(qc, { mutationFn: fn }).execute(undefined)],
  ])("%s goes out at once while offline, fails at once, and is not sent again when the window is online", async (_n, run) => {
    const qc = createQueryClient();
    qc.mount();
    onlineManager.setOnline(false);
    let sent = 0;
    const fn = vi.fn(async () => {
      sent++;
      throw new ApiError(0, "network_error", "Server bilan aloqa yo'q");
    });
    await expect(run(qc, fn)).rejects.toMatchObject({ code: "network_error" });
    expect(sent).toBe(1);
    onlineManager.setOnline(true);
    await qc.resumePausedMutations();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toBe(1);
    expect(qc.getMutationCache().getAll().filter((m) => m.state.isPaused)).toEqual([]);
    qc.unmount();
  });
});

describe("requests of a paired till go through the core", () => {
  const row = (table as { member: string; args: Record<string, unknown> }[]).find((r) => r.member === "apiFetch")!;

  function shell(reply: (args: unknown) => unknown) {
    return installFakeShell(
      { desktop_status: () => paired, api_fetch: reply },
      { protocol: "zaviv:", hostname: "localhost", origin: "zaviv://localhost" },
    );
  }

  it("a POST sends the shared api_fetch argument object", async () => {
    const s = shell(() => ({ status: 201, content_type: "application/json", body: '{"id":"o-1"}', total_count: null }));
    vi.stubGlobal("document", { cookie: "pv_csrf=tok" });
    const data = await unwrapApi(
      apiClient.POST("/api/v1/store/orders", {
        params: { query: { branch_id: "b-1" }, header: { "Idempotency-Key": "6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f" } },
        body: { a: 1 },
      }),
    );
    expect(data).toEqual({ id: "o-1" });
    expect(s.calls.find((c) => c.cmd === "api_fetch")?.args).toEqual(row.args);
  });

  it("a GET with paging sends no body and no headers; a 204 gives nothing", async () => {
    const s = shell(() => ({ status: 204, content_type: "", body: "" }));
    expect(await unwrapApi(apiClient.GET("/api/v1/store/products", { params: { query: { limit: 50, offset: 0 } } }))).toBeUndefined();
    expect(s.calls.find((c) => c.cmd === "api_fetch")?.args).toEqual({
      method: "GET",
      path: "/api/v1/store/products?limit=50&offset=0",
      body: null,
      headers: [],
    });
  });

  it("a POST with an empty body sends null; accept is forwarded", async () => {
    const s = shell(() => ({ status: 200, content_type: "application/json", body: "{}" }));
    await unwrapApi(apiClient.POST("/api/v1/auth/logout", { params: { header: { Accept: "application/json" } } }));
    expect(s.calls.find((c) => c.cmd === "api_fetch")?.args).toEqual({
      method: "POST",
      path: "/api/v1/auth/logout",
      body: null,
      headers: [["accept", "application/json"]],
    });
  });

  it.each([
    ["the core's total_count", 240, 240],
    ["no total_count", undefined, 3],
    ["a null total_count", null, 3],
    ["a negative total_count", -1, 3],
  ])("a list's total comes from %s", async (_n, totalCount, want) => {
    shell(() => ({ status: 200, content_type: "application/json", body: "[1,2,3]", total_count: totalCount }));
    const r = await unwrapList(apiClient.GET<number[]>("/api/v1/store/products"));
    expect(r.total).toBe(want);
  });

  it("an error reply keeps its status and code", async () => {
    shell(() => ({ status: 404, content_type: "application/json", body: '{"error":{"code":"not_found","message":"Yo\'q"}}' }));
    await expect(unwrapApi(apiClient.GET("/api/v1/x"))).rejects.toMatchObject({ status: 404, code: "not_found", message: "Yo'q" });
  });

  it.each([
    ["network_error turns the flag off", { code: "network_error", message: "Internet yo'q" }, false, "network_error", "Server bilan aloqa yo'q. Internetni tekshiring"],
    ["another core error leaves it on", { code: "not_paired", message: "Ulanmagan" }, true, "not_paired", "Ulanmagan"],
    [
      "a reply too long for the core leaves it on",
      { code: "response_too_large", message: "Server javobi juda katta" }, true, "response_too_large", "Server javobi juda katta",
    ],
    ["a plain text leaves it on", "invalid args", true, "desktop_error", "Zaviv ilovasida kutilmagan xato: invalid args"],
  ])("%s and becomes an ApiError of status 0 with the core's code and message", async (_n, rejection, online, code, message) => {
    shell(() => Promise.reject(rejection));
    await expect(unwrapApi(apiClient.GET("/api/v1/x"))).rejects.toMatchObject({ status: 0, code, message });
    expect(onlineState.get()).toBe(online);
  });

  it.each([
    ["a shop that answers the read keeps the flag on", () => ({ status: 401, content_type: "application/json", body: "{}" }), true],
    ["a read lost too turns the flag off", () => Promise.reject({ code: "network_error", message: "Internet yo'q" }), false],
    ["another core error of the read leaves it on", () => Promise.reject({ code: "not_paired", message: "Ulanmagan" }), true],
  ])("a write's lost reply is an unknown outcome, and one read of the shop decides the flag: %s", async (_n, read, online) => {
    const lost = { code: "network_error", message: "Internet yo'q" };
    const calls: { method: string }[] = [];
    shell((args) => {
      const call = args as { method: string };
      calls.push(call);
      return call.method === "POST" ? Promise.reject(lost) : read();
    });
    // Two writes lost at once: one read of the shop for both, decided before either caller hears of it.
    const sends = [1, 2].map(() => unwrapApi(apiClient.POST("/api/v1/store/pos/sales", { body: {} })));
    for (const sent of sends) {
      await expect(sent).rejects.toMatchObject({ status: 0, code: "network_error" });
      expect(onlineState.get()).toBe(online);
    }
    expect(calls.filter((c) => c.method === "GET")).toEqual([{ method: "GET", path: "/api/v1/me", body: null, headers: [] }]);
  });

  // A shop that answers reads but takes no sale is, for selling, away; only a purchase's own send tells.
  // `away`: after it, with the shop not away before, and away before.
  it.each([
    ["a purchase lost while the shop answers the read", true, "lost", "answers", [true, true]],
    ["a purchase lost with the read lost too: offline instead", true, "lost", "lost", [false, true]],
    ["another write lost while the shop answers the read", false, "lost", "answers", [false, true]],
    ["a purchase answered, even refused", true, 409, "answers", [false, false]],
    ["a purchase failing in the shop", true, 503, "answers", [false, true]],
  ] as const)("%s: away for selling as it says", async (_n, purchase, sale, read, away) => {
    for (const [i, before] of [false, true].entries()) {
      setOnline(true);
      setSalesAway(before);
      shell((args) => {
        const call = args as { method: string };
        if (call.method === "GET") return read === "answers" ? { status: 200, content_type: "application/json", body: "{}" } : Promise.reject({ code: "network_error", message: "x" });
        return sale === "lost" ? Promise.reject({ code: "network_error", message: "x" }) : { status: sale, content_type: "application/json", body: "{}" };
      });
      await unwrapApi(apiClient.POST("/api/v1/store/pos/sales", { body: {}, ...(purchase ? { purchase: {} } : {}) })).catch(() => undefined);
      expect(salesState.get().away).toBe(away[i]);
    }
    setSalesAway(false);
  });

  it("the offline cashier chosen while the shop takes no sale ends with the first sale it answers", async () => {
    sellOffline();
    expect(salesState.get()).toEqual({ away: false, chosen: false });
    setSalesAway(true);
    sellOffline();
    expect(salesState.get()).toEqual({ away: true, chosen: true });
    shell(() => ({ status: 201, content_type: "application/json", body: "{}" }));
    await unwrapApi(apiClient.POST("/api/v1/store/pos/sales", { body: {}, purchase: {} }));
    expect(salesState.get()).toEqual({ away: false, chosen: false });
  });

  it("a purchase's owner goes to the core with its request, and the core's refusal comes back as itself", async () => {
    const calls: unknown[] = [];
    shell((args) => {
      calls.push(args);
      return Promise.reject({ code: "not_owners_session", message: "Bu xarid faqat uni tasdiqlagan kassirning sessiyasida yuboriladi" });
    });
    const owner = { user: "u-2", shop: "d-1" };
    await expect(unwrapApi(apiClient.POST("/api/v1/store/pos/sales", { body: {}, purchase: { owner } }))).rejects.toMatchObject({ status: 0, code: "not_owners_session" });
    expect(calls).toEqual([{ method: "POST", path: "/api/v1/store/pos/sales", body: "{}", headers: [], owner }]);
    expect(onlineState.get()).toBe(true);
  });

  it("a reply after an outage turns the flag back on, whatever its status", async () => {
    setOnline(false);
    shell(() => ({ status: 500, content_type: "text/plain", body: "boom" }));
    await expect(unwrapApi(apiClient.GET("/api/v1/x"))).rejects.toMatchObject({ status: 500, code: "http_500" });
    expect(onlineState.get()).toBe(true);
  });

  it("an unpaired till uses the platform's fetch", async () => {
    installFakeShell({ desktop_status: () => ({ ...paired, device: null }) }, { protocol: "zaviv:", origin: "zaviv://localhost" } as Partial<Location>);
    const sent = stubFetch(() => json(200, { ok: 1 }));
    expect(await unwrapApi(apiClient.GET("/api/v1/public/tenant"))).toEqual({ ok: 1 });
    expect(sent).toHaveLength(1);
  });
});
