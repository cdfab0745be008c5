// @vitest-environment jsdom
// The till's own tries of a confirmed sale whose answer is unknown: at once, then again while the shop
// keeps failing, each wait longer than the one before up to a ceiling, and none once it is answered; a sign
// of the shop tries at once only while tries are not failing.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { QueryClient } from "@tanstack/react-query";
import { ApiError } from "@/lib/api/errors";

const sent: number[] = [];
let answer: () => Promise<unknown> = () => Promise.reject(new ApiError(503, "unavailable", "down"));
vi.mock("../api/sale", () => ({
  postSale: () => {
    sent.push(Date.now());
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
