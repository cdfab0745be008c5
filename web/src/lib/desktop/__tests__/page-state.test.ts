import { afterEach, describe, expect, it, vi } from "vitest";
import { IdempotencyKeeper } from "../../api/idempotency";
import { MAX_VALUE_BYTES, pageStateTrouble, readPageState, subscribePageStateTrouble, writePageState } from "../page-state";
import { installFakeShell } from "./fake-shell";

// The page's own keeper reads its key when its module loads: from a storage that answers, here.
vi.hoisted(() => {
  Object.assign(globalThis, { localStorage: { getItem: () => null, setItem: () => undefined, removeItem: () => undefined } });
});

afterEach(() => vi.unstubAllGlobals());

/** The core's file as the fake shell keeps it; `failing` answers that many calls of a command with a storage error. */
function core(kept: Record<string, string>, failing: { page_state_read?: number; page_state_write?: number } = {}) {
  const left = { ...failing };
  const fails = (cmd: "page_state_read" | "page_state_write") => (left[cmd] ?? 0) > 0 && (left[cmd] = (left[cmd] ?? 0) - 1) >= 0;
  const storageError = { code: "storage_error", message: "Sahifa holatini saqlab bo'lmadi: database is locked" };
  const shell = installFakeShell({
    page_state_read: (args) => {
      if (fails("page_state_read")) throw storageError;
      return kept[(args as { key: string }).key] ?? null;
    },
    page_state_write: (args) => {
      if (fails("page_state_write")) throw storageError;
      const { key, value } = args as { key: string; value: string | null };
      if (value === null) delete kept[key];
      else kept[key] = value;
      return null;
    },
  });
  return shell;
}

const writesTo = (shell: ReturnType<typeof core>, key: string) =>
  shell.calls.filter((c) => c.cmd === "page_state_write" && (c.args as { key: string }).key === key).length;

describe("a kept state that fails is said and never taken for nothing kept", () => {
  it("a key whose read failed takes no write until a read of it succeeds", async () => {
    const kept = { "t.read": "the kept purchase" };
    const shell = core(kept, { page_state_read: 1 });
    expect(await readPageState("t.read")).toBeNull();
    expect(pageStateTrouble()).toBe(true);
    await expect(writePageState("t.read", "a new sale")).rejects.toMatchObject({ code: "page_state_unread" });
    expect(kept["t.read"]).toBe("the kept purchase");
    expect(writesTo(shell, "t.read")).toBe(0);
    // Read once more, the key is the page's again.
    expect(await readPageState("t.read")).toBe("the kept purchase");
    await writePageState("t.read", "the kept purchase and a new sale");
    expect(kept["t.read"]).toBe("the kept purchase and a new sale");
    expect(pageStateTrouble()).toBe(false);
  });

  it.each([
    ["a write the core fails", "t.fails", "v", { page_state_write: 1 }, 1],
    ["a value over the bound, refused without sending it", "t.big", "v".repeat(MAX_VALUE_BYTES + 1), {}, 0],
    ["a value over the bound in UTF-8 bytes only", "t.wide", "ж".repeat(MAX_VALUE_BYTES / 2 + 1), {}, 0],
  ] as const)("%s rejects and is told until a write of that key keeps", async (_n, key, value, failing, sent) => {
    const shell = core({}, failing);
    const told = vi.fn();
    const stop = subscribePageStateTrouble(told);
    await expect(writePageState(key, value)).rejects.toBeDefined();
    expect(writesTo(shell, key)).toBe(sent);
    expect(pageStateTrouble()).toBe(true);
    expect(told).toHaveBeenCalledTimes(1);
    await writePageState(key, "small");
    expect(pageStateTrouble()).toBe(false);
    stop();
  });
});

describe("the keeper over the page's kept state", () => {
  const keeperOn = (key: string) =>
    new IdempotencyKeeper(
      () => "k-new",
      { moves: 0, other: 0 },
      { read: () => readPageState(key), write: (text) => writePageState(key, text) },
    );

  it("a read that failed at the start leaves the kept purchase in place, and kept() says the sale is not kept", async () => {
    const before = JSON.stringify([["sale", { key: "k-old", sent: [{ text: '{"total":5000}' }], reused: false, movesWhenSent: -1 }]]);
    const kept: Record<string, string> = { "k.attempts": before };
    core(kept, { page_state_read: 1 });
    const keeper = keeperOn("k.attempts");
    await keeper.ready();
    keeper.keyFor({ total: 7000 }, "sale");
    expect(await keeper.kept()).toBe(false);
    expect(kept["k.attempts"]).toBe(before);
    expect(pageStateTrouble()).toBe(true);
  });

  it("kept() answers true once a change is on disk, false for one that failed, and true again after", async () => {
    const kept: Record<string, string> = {};
    core(kept, { page_state_write: 1 });
    const keeper = keeperOn("k.fails");
    await keeper.ready();
    keeper.keyFor({ total: 1 }, "sale");
    expect(await keeper.kept()).toBe(false);
    keeper.keyFor({ total: 2 }, "sale");
    expect(await keeper.kept()).toBe(true);
    expect(JSON.parse(kept["k.fails"] ?? "[]")[0][1].sent).toHaveLength(2);
  });
});
