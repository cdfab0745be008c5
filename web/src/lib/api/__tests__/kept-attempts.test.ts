import { describe, expect, it, vi } from "vitest";
import { IdempotencyKeeper } from "../idempotency";
import { keptFull, keptText, MAX_KEPT_PURCHASES, readKeptAttempts, type Attempt, type AttemptStore } from "../kept-attempts";

const attempt = (n: number, shownAs = `Non ×${n}`): [string, Attempt] => [
  `sale:${n}`,
  { key: `k-${n}`, sent: [{ text: JSON.stringify({ n }), body: { n }, shownAs }], reused: false, movesWhenSent: -1 },
];
const kept = (count: number) => Array.from({ length: count }, (_, i) => attempt(i + 1));

describe("the purchases the till keeps are bounded where they are written, never where they are read", () => {
  it.each([
    // [what is kept, the next purchase, the bound of one value in bytes, why it does not fit]
    ["none", [], attempt(1), 1024 * 1024, null],
    ["one less than the bound", kept(MAX_KEPT_PURCHASES - 1), attempt(99), 1024 * 1024, null],
    ["as many as the bound", kept(MAX_KEPT_PURCHASES), attempt(99), 1024 * 1024, "count"],
    ["more than the bound (an earlier version's)", kept(MAX_KEPT_PURCHASES + 5), attempt(99), 1024 * 1024, "count"],
    ["few, but their text over the value's bound with the next", kept(3), attempt(99, "x".repeat(400)), 400, "bytes"],
    // Counted in UTF-8 bytes: the text is 255 characters but 407 bytes.
    ["a Cyrillic name, under the bound in characters but not in bytes", [], attempt(1, "Хлеб".repeat(38)), 300, "bytes"],
  ] as const)("%s", (_what, open, next, maxBytes, why) => {
    expect(keptFull(open, next, maxBytes)).toBe(why);
  });

  it("reads back every purchase an earlier run kept, past the bound a new one is refused at", () => {
    const text = keptText(kept(MAX_KEPT_PURCHASES + 1));
    const read = readKeptAttempts(text, 0);
    expect(read.kept.map(([t]) => t)).toHaveLength(MAX_KEPT_PURCHASES + 1);
    expect(read.dropped).toBe(0);
  });
});

describe("a store of kept attempts whose read fails is read again", () => {
  it("takes in what it kept once it answers, with what was opened meanwhile, and keeps both", async () => {
    let reads = 0;
    let text: string | null = keptText([attempt(1)]);
    const lasting: AttemptStore = {
      read: () => (++reads === 1 ? Promise.reject(new Error("the store failed")) : Promise.resolve(text)),
      write: (t) => (reads < 2 ? Promise.reject(new Error("not read")) : Promise.resolve(void (text = t))),
    };
    let n = 0;
    const k = new IdempotencyKeeper(() => `new-${++n}`, { moves: 0, other: 0 }, undefined, lasting);
    k.lasting = (t) => t.startsWith("sale:");
    await k.ready();
    expect(k.targets()).toEqual([]);
    // A sale made while what was kept is not known: its own key, never the kept one's.
    expect(k.keyFor({ n: 2 }, "sale:2")).toBe("new-1");
    await vi.waitFor(() => expect(k.targets().sort()).toEqual(["sale:1", "sale:2"]), { timeout: 5000 });
    await vi.waitFor(() => expect(readKeptAttempts(text, 0).kept.map(([t]) => t).sort()).toEqual(["sale:1", "sale:2"]), { timeout: 5000 });
    expect(reads).toBe(2);
  });
});
