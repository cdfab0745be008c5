import { describe, expect, it } from "vitest";
import {
  addDays, addMonths, calendarGrid, daysBetween, formatDateTime, formatDmy, formatServerTime, formatTime, matchPreset,
  monthEnd, parseDmy, presetRange, shopDate, weekdayIndex, zonedLocalToUtc, type PresetName,
} from "../dates";

const T = Date.UTC(2024, 2, 31, 20, 5, 9); // 2024-03-31 20:05:09 UTC

describe("times in the shop's zone", () => {
  it.each([
    ["Asia/Tashkent", "01.04.2024 01:05", "01:05", "2024-04-01"],
    ["UTC", "31.03.2024 20:05", "20:05", "2024-03-31"],
    ["America/New_York", "31.03.2024 16:05", "16:05", "2024-03-31"],
  ])("%s", (zone, dt, time, date) => {
    expect(formatDateTime(T, zone)).toBe(dt);
    expect(formatTime(T, zone)).toBe(time);
    expect(shopDate(T, zone)).toBe(date);
  });

  it.each([
    ["2024-03-31T20:05:09Z", "01.04.2024 01:05"],
    ["2024-03-31T20:05:09+00:00", "01.04.2024 01:05"],
    [null, "—"],
    [undefined, "—"],
    ["", "—"],
    ["kecha", "—"],
  ])("a server time %j reads %s", (iso, want) => {
    expect(formatServerTime(iso, "Asia/Tashkent", "—")).toBe(want);
  });

  it("shows midnight as 00, not 24", () => {
    expect(formatTime(Date.UTC(2024, 0, 1, 19, 0), "Asia/Tashkent")).toBe("00:00");
  });

  it.each([
    ["2024-04-01T01:05", "Asia/Tashkent", "2024-03-31T20:05:00.000Z"],
    ["2024-04-01", "Asia/Tashkent", "2024-03-31T19:00:00.000Z"],
    ["2024-07-01T12:00", "America/New_York", "2024-07-01T16:00:00.000Z"],
    ["2024-01-15T12:00", "America/New_York", "2024-01-15T17:00:00.000Z"],
  ])("zonedLocalToUtc(%s, %s)", (local, zone, want) => {
    expect(zonedLocalToUtc(local, zone)).toBe(want);
  });
});

describe("calendar dates", () => {
  it.each([
    ["addDays across a leap day", addDays("2024-02-28", 1), "2024-02-29"],
    ["addDays backwards over a year", addDays("2024-01-01", -1), "2023-12-31"],
    ["addMonths clamps to February", addMonths("2024-01-31", 1), "2024-02-29"],
    ["addMonths clamps in a common year", addMonths("2023-01-31", 1), "2023-02-28"],
    ["addMonths backwards over a year", addMonths("2024-01-15", -2), "2023-11-15"],
    ["addMonths by 36", addMonths("2024-02-29", -36), "2021-02-28"],
    ["monthEnd", monthEnd("2023-02-10"), "2023-02-28"],
    ["formatDmy", formatDmy("2024-03-07"), "07.03.2024"],
  ])("%s", (_n, got, want) => expect(got).toBe(want));

  it.each([
    ["2024-04-01", 0],
    ["2024-04-07", 6],
    ["2024-03-31", 6],
  ])("weekdayIndex(%s) is %s", (d, want) => expect(weekdayIndex(d)).toBe(want));

  it.each([
    ["2024-03-01", "2024-03-31", 30],
    ["2024-03-31", "2024-03-01", -30],
    ["2024-03-30", "2024-03-31", 1],
  ])("daysBetween(%s, %s)", (a, b, want) => expect(daysBetween(a, b)).toBe(want));

  it.each([
    ["1.2.2024", "2024-02-01"],
    ["01/02/2024", "2024-02-01"],
    ["29-02-2024", "2024-02-29"],
    [" 31.12.1999 ", "1999-12-31"],
    ["29.02.2023", null],
    ["31.02.2024", null],
    ["1.13.2024", null],
    ["0.1.2024", null],
    ["1.1.24", null],
    ["1.1.2024 ", "2024-01-01"],
    ["1,1,2024", null],
  ])("parseDmy(%j)", (text, want) => expect(parseDmy(text)).toBe(want));

  it("calendarGrid starts on the Monday on or before the 1st and has 42 days", () => {
    const g = calendarGrid("2024-03-15");
    expect(g).toHaveLength(42);
    expect(g[0]).toBe("2024-02-26");
    expect(g[41]).toBe("2024-04-07");
    expect(calendarGrid("2024-04-20")[0]).toBe("2024-04-01");
  });
});

describe("named ranges", () => {
  it.each([
    ["today", "2024-03-31", "2024-03-31", "2024-03-31"],
    ["yesterday", "2024-03-01", "2024-02-29", "2024-02-29"],
    ["7d", "2024-03-31", "2024-03-25", "2024-03-31"],
    ["30d", "2024-03-31", "2024-03-02", "2024-03-31"],
    ["90d", "2024-03-31", "2024-01-02", "2024-03-31"],
    ["thisMonth", "2024-03-31", "2024-03-01", "2024-03-31"],
    ["lastMonth", "2024-03-31", "2024-02-01", "2024-02-29"],
    ["lastMonth", "2024-01-15", "2023-12-01", "2023-12-31"],
    ["6m", "2024-08-31", "2024-03-01", "2024-08-31"],
    ["12m", "2024-02-29", "2023-03-01", "2024-02-29"],
    ["3y", "2024-03-31", "2021-04-01", "2024-03-31"],
    ["thisYear", "2024-03-31", "2024-01-01", "2024-03-31"],
    ["lastYear", "2024-03-31", "2023-01-01", "2023-12-31"],
  ] as const)("%s on %s is %s to %s", (name, today, from, to) => {
    expect(presetRange(name as PresetName, today)).toEqual({ from, to });
  });

  it("matchPreset finds the first name with an equal range", () => {
    const names: PresetName[] = ["today", "7d", "thisMonth"];
    expect(matchPreset({ from: "2024-03-01", to: "2024-03-01" }, "2024-03-01", names)).toBe("today");
    expect(matchPreset({ from: "2024-03-25", to: "2024-03-31" }, "2024-03-31", names)).toBe("7d");
    expect(matchPreset({ from: "2024-03-02", to: "2024-03-31" }, "2024-03-31", names)).toBeNull();
  });
});
