import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import table from "../../../../tests/fixtures/bridge_commands.json";
import {
  DesktopError, desktop, grantRemainingMs, isDesktopPaired, isDesktopShell, isShellOrigin, journalState,
  localTimestamp, resetPairedCache, toDesktopError, updateOverlayVisible, updatePercent,
} from "../bridge";
import { onlineState, setOnline } from "../online";
import { applySessionEnded, applySyncOutcome } from "../sync";
import { pageLoader } from "../../navigation";
import { installFakeShell } from "./fake-shell";
import type { DesktopStatus, SyncOutcome, UpdateStatus } from "../types";

interface Row {
  member: string;
  call: unknown[];
  command: string;
  args: Record<string, unknown>;
}

const device = {
  base_url: "https://dokon.pelvarok.uz", device_id: "d-1", tenant_id: "t-1", tenant_slug: "dokon",
  tenant_name: "Nonvoy", branch_id: "b-1", register_id: "r-1", register_name: "Kassa 1", paired_at_ms: 1,
};

function status(over: Partial<DesktopStatus> = {}): DesktopStatus {
  return {
    app_version: "0.2.2", schema_version: 6, paired: true, grant: null, grant_error: null,
    journal: { pending: 0, sending: 0, synced: 0, conflict: 0, oldest_unsynced_ms: null },
    device, signed_in: true, sync: null, online: true, last_base_url: null, update: null, ...over,
  };
}

beforeEach(() => {
  resetPairedCache();
  setOnline(true);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("bridge members send exactly the shared argument objects", () => {
  const rows = (table as Row[]).filter((r) => r.member !== "apiFetch");
  it.each(rows.map((r) => [`${r.member}(${r.call.map((c) => JSON.stringify(c)).join(", ")})`, r] as const))(
    "%s",
    async (_label, row) => {
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(new Date(2026, 0, 2, 3, 4, 5));
      const shell = installFakeShell({ [row.command]: () => null });
      const member = (desktop as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[row.member];
      await member(...row.call);
      expect(shell.calls).toEqual([{ cmd: row.command, args: row.args }]);
    },
  );

  it("covers every member of the bridge but the event subscriptions", () => {
    const members = new Set((table as Row[]).map((r) => r.member));
    const events = ["onSync", "onUpdate", "onSessionEnded"];
    const missing = Object.keys(desktop).filter((m) => !members.has(m) && !events.includes(m));
    expect(missing).toEqual([]);
    expect(Object.keys(desktop)).toHaveLength(34);
  });
});

describe("toDesktopError", () => {
  it.each([
    ["a core error object", { code: "not_paired", message: "Kompyuter kassaga ulanmagan" }, "not_paired", "Kompyuter kassaga ulanmagan", undefined],
    ["details kept as they are", { code: "total_changed", message: "Summa o'zgardi", details: { expected_amount: 1, actual_amount: 2 } }, "total_changed", "Summa o'zgardi", { expected_amount: 1, actual_amount: 2 }],
    ["codes and messages become text", { code: 7, message: 8 }, "7", "8", undefined],
    ["a plain text", "invalid args `limit` for command `journal_list`: x", "desktop_error", "Zaviv ilovasida kutilmagan xato: invalid args `limit` for command `journal_list`: x", undefined],
    ["an object with a code but no message", { code: "x" }, "desktop_error", 'Zaviv ilovasida kutilmagan xato: {"code":"x"}', undefined],
    ["null", null, "desktop_error", "Zaviv ilovasida kutilmagan xato: null", undefined],
    ["a number", 42, "desktop_error", "Zaviv ilovasida kutilmagan xato: 42", undefined],
  ])("%s", (_n, value, code, message, details) => {
    const e = toDesktopError(value);
    expect(e).toBeInstanceOf(DesktopError);
    expect(e.code).toBe(code);
    expect(e.message).toBe(message);
    expect(e.details).toEqual(details);
  });

  it("a rejected command reaches the caller as a DesktopError", async () => {
    installFakeShell({
      sync_now: () => Promise.reject({ code: "not_paired", message: "Ulanmagan" }),
    });
    await expect(desktop.syncNow()).rejects.toMatchObject({ name: "DesktopError", code: "not_paired", message: "Ulanmagan" });
    await expect(desktop.printTest()).rejects.toMatchObject({
      code: "desktop_error",
      message: "Zaviv ilovasida kutilmagan xato: unknown command print_test",
    });
  });
});

describe("in-shell tests and the paired cache", () => {
  it("outside the shell nothing is invoked and the computer is not paired", async () => {
    vi.stubGlobal("window", { location: { protocol: "https:" } });
    expect(isDesktopShell()).toBe(false);
    expect(isShellOrigin()).toBe(false);
    expect(await isDesktopPaired()).toBe(false);
  });

  it("the shell's own origin is told apart from a shell showing a shop's page", () => {
    installFakeShell({});
    expect(isShellOrigin()).toBe(true);
    installFakeShell({}, { protocol: "https:", hostname: "dokon.pelvarok.uz" });
    expect(isDesktopShell()).toBe(true);
    expect(isShellOrigin()).toBe(false);
  });

  it("concurrent paired tests share one status call; the answer is cached", async () => {
    const shell = installFakeShell({ desktop_status: () => status() });
    expect(await Promise.all([isDesktopPaired(), isDesktopPaired()])).toEqual([true, true]);
    expect(await isDesktopPaired()).toBe(true);
    expect(shell.calls.filter((c) => c.cmd === "desktop_status")).toHaveLength(1);
  });

  it("no device means not paired", async () => {
    installFakeShell({ desktop_status: () => status({ device: null }) });
    expect(await isDesktopPaired()).toBe(false);
  });

  it("a failed status call answers false and is asked again next time", async () => {
    let fail = true;
    const shell = installFakeShell({
      desktop_status: () => (fail ? Promise.reject({ code: "storage_error", message: "x" }) : status()),
    });
    expect(await isDesktopPaired()).toBe(false);
    fail = false;
    expect(await isDesktopPaired()).toBe(true);
    expect(shell.calls.filter((c) => c.cmd === "desktop_status")).toHaveLength(2);
  });

  it.each([
    ["pair", () => desktop.pair("https://a.uz", "C", "N"), "device_pair"],
    ["browserLogin", () => desktop.browserLogin(null), "device_browser_login"],
    ["unpair", () => desktop.unpair(), "device_unpair"],
  ] as const)("%s resets the cache only after it succeeded", async (_n, run, cmd) => {
    let ok = false;
    let paired = false;
    const shell = installFakeShell({
      desktop_status: () => status({ device: paired ? device : null }),
      [cmd]: () => (ok ? null : Promise.reject({ code: "x", message: "y" })),
    });
    expect(await isDesktopPaired()).toBe(false);
    paired = true;
    await expect(run()).rejects.toBeInstanceOf(DesktopError);
    expect(await isDesktopPaired()).toBe(false);
    ok = true;
    await run();
    expect(await isDesktopPaired()).toBe(true);
    expect(shell.calls.filter((c) => c.cmd === "desktop_status")).toHaveLength(2);
  });
});

describe("status helpers", () => {
  it.each([
    [{ pending: 0, sending: 0, synced: 5, conflict: 1, oldest_unsynced_ms: null }, "conflict"],
    [{ pending: 1, sending: 0, synced: 0, conflict: 0, oldest_unsynced_ms: 1 }, "pending"],
    [{ pending: 0, sending: 2, synced: 0, conflict: 0, oldest_unsynced_ms: 1 }, "pending"],
    [{ pending: 0, sending: 0, synced: 9, conflict: 0, oldest_unsynced_ms: null }, "ok"],
  ])("journalState(%j) is %s", (counts, want) => expect(journalState(counts)).toBe(want));

  it.each([
    ["no grant", null, null],
    ["expired grant", { grant_id: "g", state: "expired", shift_id: "s", offline_until_ms: 5000 }, null],
    ["active grant", { grant_id: "g", state: "active", shift_id: "s", offline_until_ms: 5000 }, 4000],
    ["active but past", { grant_id: "g", state: "active", shift_id: "s", offline_until_ms: 500 }, 0],
  ] as const)("grantRemainingMs with %s", (_n, grant, want) => {
    expect(grantRemainingMs(status({ grant: grant as DesktopStatus["grant"] }), 1000)).toBe(want);
  });

  it("localTimestamp writes local wall-clock time, zero-padded", () => {
    expect(localTimestamp(new Date(2026, 0, 2, 3, 4, 5))).toBe("2026-01-02 03:04:05");
    expect(localTimestamp(new Date(2025, 11, 31, 23, 59, 59))).toBe("2025-12-31 23:59:59");
  });

  const upd = (over: Partial<UpdateStatus>): UpdateStatus => ({
    enabled: true, current_version: "0.2.2", available: null, required_by_server: false, checked_at_ms: null,
    phase: "idle", downloaded: 0, total: null, error: null, ...over,
  });
  it.each([
    ["nothing to do", upd({}), false],
    ["an update is available", upd({ available: { version: "0.3.0", notes: null, pub_date: null, download_page: null } }), true],
    ["the server requires one", upd({ required_by_server: true }), true],
    ["no status yet", null, false],
  ])("overlay visible when %s", (_n, s, want) => expect(updateOverlayVisible(s)).toBe(want));

  it.each([
    [upd({ total: null }), null],
    [upd({ total: 0, downloaded: 10 }), null],
    [upd({ total: -5, downloaded: 10 }), null],
    [upd({ total: 100, downloaded: 150 }), 100],
    [upd({ total: 3, downloaded: 1 }), 33],
    [upd({ total: 1000, downloaded: 999 }), 99],
  ])("updatePercent(%j) is %s", (s, want) => expect(updatePercent(s)).toBe(want));
});

describe("sync payloads", () => {
  const outcome = (over: Partial<SyncOutcome>): SyncOutcome => ({
    online: false, sent: 0, synced: 0, conflicts: 0, grant_renewed: false, signed_out: false,
    update_required: false, error: null, ...over,
  });

  function watch(qc: QueryClient) {
    const keys: string[] = [];
    vi.spyOn(qc, "invalidateQueries").mockImplementation(async (f?: { queryKey?: readonly unknown[] }) => {
      keys.push(f?.queryKey ? String(f.queryKey[0]) : "*");
    });
    return keys;
  }

  it.each([
    ["online true sets the flag", false, outcome({ online: true }), true],
    ["offline without an error leaves it", true, outcome({ online: false, error: null }), true],
    ["offline with an empty error leaves it", true, outcome({ online: false, error: "" }), true],
    ["offline with an error clears it", true, outcome({ online: false, error: "Server javob bermadi" }), false],
  ])("%s", async (_n, before, o, after) => {
    installFakeShell({});
    setOnline(before);
    await applySyncOutcome(o, new QueryClient());
    expect(onlineState.get()).toBe(after);
  });

  it.each([
    ["a quiet pass refreshes the status only", outcome({}), ["desktop-status"]],
    ["sent sales refresh the journal", outcome({ sent: 3 }), ["desktop-status", "desktop-journal"]],
    ["a renewed grant refreshes the offline catalog", outcome({ grant_renewed: true }), ["desktop-status", "offline-catalog"]],
  ])("%s", async (_n, o, want) => {
    installFakeShell({});
    const qc = new QueryClient();
    const keys = watch(qc);
    await applySyncOutcome(o, qc);
    expect(keys).toEqual(want);
  });

  it.each([
    ["an expired grant", () => status({ grant: { grant_id: "g", state: "expired", shift_id: "s", offline_until_ms: 1 } }), "/login?reason=lease"],
    ["a rolled-back clock", () => status({ grant: { grant_id: "g", state: "clock_rollback", shift_id: "s", offline_until_ms: 1 } }), "/login?reason=clock"],
    ["an active grant", () => status({ grant: { grant_id: "g", state: "active", shift_id: "s", offline_until_ms: 1 } }), "/login?reason=session"],
    ["no grant", () => status({ grant: null }), "/login?reason=session"],
    ["a failing status call", () => Promise.reject({ code: "storage_error", message: "x" }), "/login?reason=session"],
  ])("signed out with %s loads %s", async (_n, answer, url) => {
    installFakeShell({ desktop_status: answer });
    const loads: string[] = [];
    vi.spyOn(pageLoader, "load").mockImplementation((u) => void loads.push(u));
    const qc = new QueryClient();
    qc.setQueryData(["me"], { user: { id: "u" } });
    await applySyncOutcome(outcome({ signed_out: true }), qc);
    expect(qc.getQueryData(["me"])).toBeNull();
    expect(loads).toEqual([url]);
  });
});

describe("session-ended payloads", () => {
  it.each([
    ["the shop refused the session", { reason: "session" }, "/pos", ["/login?reason=session"], null],
    ["already on the sign-in page", { reason: "session" }, "/login", [], null],
    ["a command the page asked for", null, "/pos", [], "kept"],
    ["an unknown reason", { reason: "<b>x</b>" }, "/pos", [], "kept"],
    ["an odd payload", "session", "/pos", [], "kept"],
  ])("%s", (_n, payload, path, want, me) => {
    vi.stubGlobal("window", { location: { pathname: path } });
    const loads: string[] = [];
    vi.spyOn(pageLoader, "load").mockImplementation((u) => void loads.push(u));
    const qc = new QueryClient();
    qc.setQueryData(["me"], "kept");
    applySessionEnded(payload, qc);
    expect(loads).toEqual(want);
    expect(qc.getQueryData(["me"])).toBe(me);
  });
});

describe("online flag", () => {
  it("notifies only on a change", () => {
    const seen: boolean[] = [];
    const stop = onlineState.subscribe(() => seen.push(onlineState.get()));
    setOnline(true);
    setOnline(false);
    setOnline(false);
    setOnline(true);
    stop();
    setOnline(false);
    expect(seen).toEqual([false, true]);
  });
});

describe("coming back online", () => {
  it("refetches every query once when the flag turns true, not when it turns false", async () => {
    const { refetchWhenOnline } = await import("../sync");
    const qc = new QueryClient();
    const spy = vi.spyOn(qc, "invalidateQueries").mockResolvedValue(undefined);
    const stop = refetchWhenOnline(qc);
    setOnline(false);
    expect(spy).not.toHaveBeenCalled();
    setOnline(true);
    setOnline(true);
    expect(spy).toHaveBeenCalledTimes(1);
    expect(spy.mock.calls[0]).toEqual([]);
    stop();
    setOnline(false);
    setOnline(true);
    expect(spy).toHaveBeenCalledTimes(1);
  });
});
