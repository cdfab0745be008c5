import { describe, expect, it } from "vitest";
import { uz } from "@/lib/i18n/uz";
import { bucketLabel, bucketTitle, figureChange, paymentShares, perDay, refreshPolicy, roundToSom, weekdayNames } from "../figures";
import { axisTicks, column, labelStep, tooltipCenter } from "../chart";

describe("figureChange", () => {
  it.each([
    [1004, 1000, { kind: "flat" }],
    [1005, 1000, { kind: "up", text: "+0,5%" }],
    [995, 1000, { kind: "down", text: "-0,5%" }],
    [996, 1000, { kind: "flat" }],
    [1123, 1000, { kind: "up", text: "+12,3%" }],
    [0, 1000, { kind: "down", text: "-100,0%" }],
    [500, 0, null],
    [500, -10, null],
  ])("%i against %i", (current, previous, expected) => {
    expect(figureChange(current, previous)).toEqual(expected);
  });
});

describe("report figures", () => {
  it("rounds the average ticket to whole so'm", () => {
    expect(roundToSom(1_234_567)).toBe(1_234_600);
    expect(roundToSom(1_234_549)).toBe(1_234_500);
  });

  it("titles weekly buckets up to the day before the next one, the last up to the period's end", () => {
    const dates = ["2024-04-29", "2024-05-06"];
    expect(bucketTitle(dates, 0, "week", "2024-05-09", uz.dates.months)).toBe("29.04.2024 — 05.05.2024");
    expect(bucketTitle(dates, 1, "week", "2024-05-09", uz.dates.months)).toBe("06.05.2024 — 09.05.2024");
    expect(bucketTitle(["2024-03-01"], 0, "month", "2024-03-31", uz.dates.months)).toBe("Mart 2024");
    expect(bucketTitle(["2024-03-05"], 0, "day", "2024-03-31", uz.dates.months)).toBe("05.03.2024");
    expect(bucketTitle(["2024-03-05"], 0, "other", "2024-03-31", uz.dates.months)).toBe("05.03.2024");
  });

  it.each([
    ["2024-03-01", "month", "Mar 24"],
    ["2024-09-01", "month", "Sen 24"],
    ["2024-03-05", "day", "05.03"],
    ["2024-03-04", "week", "04.03"],
  ] as const)("labels %s by %s as %s", (date, bucket, label) => {
    expect(bucketLabel(date, bucket, uz.dates.months)).toBe(label);
  });

  it("counts a refund-only method as no share", () => {
    expect(paymentShares([300, 100, -50])).toEqual([0.75, 0.25, 0]);
    expect(paymentShares([0, -5])).toEqual([0, 0]);
  });

  it("averages a weekday over its days, 0 without days", () => {
    expect(perDay(1000, 3)).toBe(333);
    expect(perDay(1000, 0)).toBe(0);
  });

  it.each([
    ["a period ending yesterday is kept for ten minutes", "2024-05-01", "2024-05-19", { staleTime: 600_000, refetchInterval: false }],
    ["30 days to today refresh every minute", "2024-04-21", "2024-05-20", { staleTime: 30_000, refetchInterval: 60_000 }],
    ["92 days still every minute", "2024-02-18", "2024-05-20", { staleTime: 30_000, refetchInterval: 60_000 }],
    ["93 days every five minutes", "2024-02-17", "2024-05-20", { staleTime: 30_000, refetchInterval: 300_000 }],
    ["120 days every five minutes", "2024-01-21", "2024-05-20", { staleTime: 30_000, refetchInterval: 300_000 }],
  ])("%s", (_n, from, to, expected) => {
    expect(refreshPolicy(from, to, "2024-05-20")).toEqual(expected);
  });
});

describe("column chart geometry", () => {
  it.each([
    [730_000, 200_000, 800_000],
    [100, 25, 100],
    [1, 0.25, 1],
    [999, 250, 1000],
    [4, 1, 4],
    [4_500_000_000, 2_000_000_000, 6_000_000_000],
  ])("the largest value %i steps by %i up to %i", (max, step, top) => {
    const { ticks, top: t } = axisTicks(max);
    expect(t).toBe(top);
    expect(ticks[0]).toBe(0);
    expect(ticks[1]).toBe(step);
    expect(ticks).toHaveLength(Math.round(top / step) + 1);
  });

  it("has the single tick 0 and the scale 1 without values", () => {
    expect(axisTicks(0)).toEqual({ ticks: [0], top: 1 });
    expect(axisTicks(-5)).toEqual({ ticks: [0], top: 1 });
  });

  it.each([
    [31, 600 - 64, 3],
    [7, 536, 1],
    [24, 200 - 64, 8],
    [0, 536, 1],
  ])("%i columns in a %i px plot label every %i", (count, width, step) => {
    expect(labelStep(count, width)).toBe(step);
  });

  it("keeps columns between 2 and 24 px and rounds no more than the column allows", () => {
    expect(column(0, 2, 10, 10, 536, 202).width).toBe(24);
    expect(column(0, 1000, 10, 10, 536, 202).width).toBe(2);
    const low = column(0, 10, 1, 1000, 536, 202);
    expect(low.radius).toBeCloseTo(low.height);
    expect(column(0, 10, 0, 1000, 536, 202).height).toBe(0);
  });

  it("keeps the tooltip 80 px inside either edge", () => {
    expect(tooltipCenter(10, 600)).toBe(80);
    expect(tooltipCenter(590, 600)).toBe(520);
    expect(tooltipCenter(300, 600)).toBe(300);
  });
});

describe("weekdayNames", () => {
  it.each([
    [1, { name: "Dushanba", label: "Du" }],
    [7, { name: "Yakshanba", label: "Ya" }],
    [0, { name: "0", label: "0" }],
    [8, { name: "8", label: "8" }],
    [123, { name: "123", label: "123" }],
    [-12, { name: "-12", label: "-12" }],
    [2.5, { name: "2.5", label: "2.5" }],
    [null, { name: "", label: "" }],
  ])("%j", (weekday, want) => {
    expect(weekdayNames(weekday, uz.dashboard.weekdayNames)).toEqual(want);
  });
});
