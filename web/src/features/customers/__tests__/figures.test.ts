import { describe, expect, it } from "vitest";
import { averageTicket } from "../figures";

describe("averageTicket", () => {
  it.each([
    ["3 orders totalling 100,001 tiyin round up", 100_001, 3, 33_334],
    ["an exact split", 90_000, 3, 30_000],
    ["a half rounds up", 3, 2, 2],
    ["no orders", 5_000, 0, 0],
    ["a missing count", 5_000, Number.NaN, 0],
  ])("%s", (_n, total, count, want) => {
    expect(averageTicket(total, count)).toBe(want);
  });
});
