import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiClient } from "../../api/client";
import { resetPairedCache } from "../bridge";
import { onlineState, setOnline } from "../online";
import { followWindowNetwork } from "../window-network";
import { installFakeShell } from "./fake-shell";

const status = (device: unknown) => ({
  app_version: "0.2.2", schema_version: 6, paired: device !== null, grant: null, grant_error: null,
  journal: { pending: 0, sending: 0, synced: 0, conflict: 0, oldest_unsynced_ms: null },
  device, signed_in: true, sync: null, online: true, last_base_url: null, update: null,
});
const meReply = { status: 200, content_type: "application/json", body: "{}", total_count: null };
const lost = { code: "network_error", message: "Server bilan aloqa yo'q" };
const never = () => new Promise(() => undefined);

beforeEach(() => {
  resetPairedCache();
  setOnline(true);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const HOUR = 3_600_000;

/**
 * A paired (or not) shell whose server read answers as `apiFetch` says; the window is an event
 * target of its own. `settled` counts the reads that ended either way.
 */
function till(apiFetch: () => unknown, graceMs = HOUR, device: unknown = { device_id: "d-1" }) {
  const shell = installFakeShell({ desktop_status: () => status(device), api_fetch: apiFetch });
  const win = new EventTarget();
  let settled = 0;
  const probe = () => apiClient.GET("/api/v1/me").finally(() => settled++);
  const stop = followWindowNetwork(probe, graceMs, win as unknown as Window);
  const reads = () => shell.calls.filter((c) => c.cmd === "api_fetch").map((c) => c.args);
  const event = (name: "offline" | "online") => win.dispatchEvent(new Event(name));
  return { event, stop, reads, settled: () => settled };
}

const sessionRead = { method: "GET", path: "/api/v1/me", body: null, headers: [] };

describe("the till follows the window's network inside the shell", () => {
  it.each([
    ["a lost server turns the till offline at once", () => Promise.reject(lost), HOUR, false],
    ["a server still reached keeps the till online", () => meReply, HOUR, true],
    ["another refusal of the core keeps the till online", () => Promise.reject({ code: "not_paired", message: "x" }), HOUR, true],
  ])("%s", async (_name, answer, grace, online) => {
    const t = till(answer, grace);
    t.event("offline");
    await vi.waitFor(() => expect(t.settled()).toBe(1));
    expect(onlineState.get()).toBe(online);
    // The one read is the session's: nothing the cashier did is sent on the window's events.
    expect(t.reads()).toEqual([sessionRead]);
    t.stop();
  });

  it("a read that hangs keeps the till online within the grace and turns it offline past it", async () => {
    const long = till(never, HOUR);
    long.event("offline");
    await vi.waitFor(() => expect(long.reads()).toEqual([sessionRead]));
    expect(onlineState.get()).toBe(true);
    long.stop();

    resetPairedCache();
    const short = till(never, 20);
    short.event("offline");
    await vi.waitFor(() => expect(onlineState.get()).toBe(false));
    expect(short.reads()).toEqual([sessionRead]);
    short.stop();
  });

  it("when the window is online again the same read brings the till back once the server answers", async () => {
    let answer: () => unknown = () => Promise.reject(lost);
    const t = till(() => answer());
    t.event("offline");
    await vi.waitFor(() => expect(onlineState.get()).toBe(false));
    // The route is back before the server: the till stays offline, and the core has heard that the server is lost.
    t.event("online");
    await vi.waitFor(() => expect(t.settled()).toBe(2));
    expect(onlineState.get()).toBe(false);
    answer = () => meReply;
    t.event("online");
    await vi.waitFor(() => expect(onlineState.get()).toBe(true));
    expect(t.reads()).toHaveLength(3);
    // An online till reads nothing when the window says online.
    t.event("online");
    expect(t.reads()).toHaveLength(3);
    t.stop();
  });

  it("the window online again ends the grace of a read that hangs", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const t = till(never, HOUR);
      t.event("offline");
      await vi.waitFor(() => expect(t.reads()).toHaveLength(1));
      t.event("online");
      await vi.advanceTimersByTimeAsync(2 * HOUR);
      expect(onlineState.get()).toBe(true);
      t.stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it("an unpaired shell reads nothing and keeps its flag; after the stop the events change nothing", async () => {
    for (const [device, stopFirst] of [[null, false], [{ device_id: "d-1" }, true]] as const) {
      resetPairedCache();
      const t = till(() => Promise.reject(lost), 20, device);
      if (stopFirst) t.stop();
      t.event("offline");
      await new Promise((r) => setTimeout(r, 100));
      expect(onlineState.get()).toBe(true);
      expect(t.reads()).toEqual([]);
      t.stop();
    }
  });
});
