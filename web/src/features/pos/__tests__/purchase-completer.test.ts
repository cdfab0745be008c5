// @vitest-environment jsdom
// The till's own tries of a confirmed sale whose answer is unknown: at once, then again while the shop
// keeps failing, each wait longer than the one before up to a ceiling, and none once it is answered; a sign
// of the shop tries at once only while tries are not failing.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { QueryClient } from "@tanstack/react-query";
import { ApiError } from "@/lib/api/errors";

const sent: number[] = [];
// Each send's goods and the owner it was marked with.
const marked: { variant: string; owner: unknown }[] = [];
let answer: () => Promise<unknown> = () => Promise.reject(new ApiError(503, "unavailable", "down"));
vi.mock("../api/sale", () => ({
  postSale: (body: { items: { variant_id: string }[] }, _key: string, owner?: unknown) => {
    sent.push(Date.now());
    marked.push({ variant: body.items[0].variant_id, owner });
    return answer();
  },
}));
vi.mock("@/lib/auto-print", () => ({ registerOwed: () => Promise.resolve() }));

const { pageKeeper } = await import("@/lib/api/idempotency");
const { newSaleTarget, tillCashier } = await import("@/lib/unanswered-sale");
const { startCompleter } = await import("../purchase-completer");

describe("the till's completion of a kept sale", () => {
  afterEach(() => vi.useRealTimers());

  it("tries at once, then waits longer after each failure up to 15 s, and stops once the shop answers", async () => {
    vi.useFakeTimers();
    const start = Date.now();
    const target = newSaleTarget();
    tillCashier({ user: "u-2", name: "Malika", shop: "t-1" });
    pageKeeper.keyFor({ shift_id: "s-1", items: [{ variant_id: "v-non", qty: 1000 }], payments: [{ method: "cash", amount: 500_000 }] }, target, "Non ×1");
    const stop = startCompleter({} as QueryClient, []);
    await vi.advanceTimersByTimeAsync(60_000);
    const gaps = sent.map((t, i) => t - (i ? sent[i - 1] : start));
    expect(gaps).toEqual([0, 3_000, 6_000, 12_000, 15_000, 15_000]);
    answer = () => Promise.resolve({ receipt: { id: "rc-1", payload: { total_amount: 500_000 } } });
    await vi.advanceTimersByTimeAsync(15_000);
    expect(sent).toHaveLength(7);
    expect(pageKeeper.attempt(target)).toBeNull();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sent).toHaveLength(7);
    stop();
  });

  // Malika's two purchases: the pass is sending the first when the till's cashier changes (another one, or
  // nobody). The second is not sent in that pass nor later, until she is back.
  it.each([
    ["Bobur signs in", { user: "u-5", name: "Bobur", shop: "t-1" }],
    ["nobody is signed in", null],
  ])("the cashier changes while a pass sends her first purchase (%s): her second is not sent until she is back", async (_n, next) => {
    vi.useFakeTimers();
    marked.length = 0;
    const malika = { user: "u-2", name: "Malika", shop: "t-1" };
    tillCashier(malika);
    const sale = (variant: string) => ({ shift_id: "s-1", items: [{ variant_id: variant, qty: 1000 }], payments: [{ method: "cash", amount: 500_000 }] });
    const targets = ["v-non", "v-sut"].map((variant) => {
      const target = newSaleTarget();
      pageKeeper.keyFor(sale(variant), target, variant);
      return target;
    });
    let letGo = () => undefined as void;
    answer = () => new Promise((_ok, fail) => (letGo = () => fail(new ApiError(401, "unauthorized", "Kiring"))));
    const stop = startCompleter({} as QueryClient, []);
    await vi.advanceTimersByTimeAsync(0);
    expect(marked).toEqual([{ variant: "v-non", owner: { user: "u-2", shop: "t-1" } }]);
    tillCashier(next);
    letGo();
    answer = () => Promise.reject(new ApiError(401, "unauthorized", "Kiring"));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(marked.map((m) => m.variant)).toEqual(["v-non"]);
    answer = () => Promise.resolve({ receipt: { id: "rc-1", payload: { total_amount: 500_000 } } });
    tillCashier(malika);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(marked.slice(1)).toEqual([
      { variant: "v-non", owner: { user: "u-2", shop: "t-1" } },
      { variant: "v-sut", owner: { user: "u-2", shop: "t-1" } },
    ]);
    for (const t of targets) expect(pageKeeper.attempt(t)).toBeNull();
    stop();
  });

  it("signs of the shop while tries keep failing (the till turning online again and again) never bring a try sooner than its wait", async () => {
    vi.useFakeTimers();
    sent.length = 0;
    answer = () => Promise.reject(new ApiError(503, "unavailable", "down"));
    const start = Date.now();
    const target = newSaleTarget();
    pageKeeper.keyFor({ shift_id: "s-1", items: [{ variant_id: "v-non", qty: 1000 }], payments: [{ method: "cash", amount: 500_000 }] }, target, "Non ×1");
    const stop = startCompleter({} as QueryClient, []);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(sent.map((t) => t - start)).toEqual([0, 3_000, 9_000]);
    for (let i = 0; i < 20; i++) {
      window.dispatchEvent(new Event("online"));
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(sent.map((t) => t - start)).toEqual([0, 3_000, 9_000]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(sent.map((t) => t - start)).toEqual([0, 3_000, 9_000, 21_000]);
    pageKeeper.forget(target);
    stop();
  });
});
