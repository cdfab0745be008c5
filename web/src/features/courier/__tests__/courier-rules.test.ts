import { describe, expect, it } from "vitest";
import { todayFigures, type DeliveryJob } from "../courier-rules";

const job = (delivered_at: string | null, cod_amount: number | null = 1_000_000): DeliveryJob => ({
  id: "j", status: "delivered", delivered_at, cod_amount,
});

describe("the courier's figures for today", () => {
  // 14 December 2026, 00:30 in Tashkent (UTC+5) is 13 December 19:30 UTC.
  const earlyInTashkent = Date.parse("2026-12-13T19:30:00Z");
  it.each([
    ["delivered at 23:50 Tashkent time yesterday does not count", [job("2026-12-13T18:50:00Z")], "Asia/Tashkent", earlyInTashkent, 0, 0],
    ["delivered at 00:10 Tashkent time today counts, though it is yesterday in UTC", [job("2026-12-13T19:10:00Z")],
      "Asia/Tashkent", earlyInTashkent, 1, 1_000_000],
    ["the same two jobs in a shop at UTC-5", [job("2026-12-13T18:50:00Z"), job("2026-12-13T19:10:00Z", 250)],
      "America/New_York", earlyInTashkent, 2, 1_000_250],
    ["a job without delivered_at is not counted", [job(null), job("")], "Asia/Tashkent", earlyInTashkent, 0, 0],
    ["an unreadable time is not counted", [job("yesterday")], "Asia/Tashkent", earlyInTashkent, 0, 0],
    ["a job without an amount counts with no cash", [job("2026-12-13T19:10:00Z", null)], "Asia/Tashkent", earlyInTashkent, 1, 0],
  ])("%s", (_n, jobs, zone, now, count, cash) => {
    expect(todayFigures(jobs, now, zone)).toEqual({ count, cash });
  });
});
