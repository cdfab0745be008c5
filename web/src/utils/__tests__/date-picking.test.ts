import { describe, expect, it } from "vitest";
import {
  canApply, draftDays, followFocus, moveFocus, openDraft, pickDay, shownRange, splitDateTime, timeChoices, typedFrom,
  typedTo, yearChoices, type RangeDraft,
} from "../date-picking";
import { addDays } from "../dates";

const d = (from: string, to: string | null): RangeDraft => ({ from, to });

describe("range draft", () => {
  it("opens on the value, or on today alone", () => {
    expect(openDraft(null, "2024-05-20")).toEqual(d("2024-05-20", "2024-05-20"));
    expect(openDraft({ from: "2024-05-01", to: "2024-05-09" }, "2024-05-20")).toEqual(d("2024-05-01", "2024-05-09"));
  });

  it("puts two picks in order and starts anew on the third", () => {
    let draft = pickDay(d("2024-04-01", "2024-04-30"), "2024-05-10");
    expect(draft).toEqual(d("2024-05-10", null));
    draft = pickDay(draft, "2024-05-03");
    expect(draft).toEqual(d("2024-05-03", "2024-05-10"));
    expect(pickDay(draft, "2024-06-01")).toEqual(d("2024-06-01", null));
    expect(pickDay(d("2024-05-10", null), "2024-05-10")).toEqual(d("2024-05-10", "2024-05-10"));
  });

  it.each([
    ["keeps a later end", d("2024-05-01", "2024-05-20"), "2024-05-05", d("2024-05-05", "2024-05-20")],
    ["keeps an end on the same day", d("2024-05-01", "2024-05-20"), "2024-05-20", d("2024-05-20", "2024-05-20")],
    ["drops an earlier end", d("2024-05-01", "2024-05-20"), "2024-05-25", d("2024-05-25", null)],
    ["leaves an open end open", d("2024-05-01", null), "2024-04-01", d("2024-04-01", null)],
  ])("a typed start %s", (_n, draft, date, expected) => {
    expect(typedFrom(draft, date)).toEqual(expected);
  });

  it.each([
    ["sets the end", d("2024-05-01", "2024-05-02"), "2024-05-09", "2024-05-31", d("2024-05-01", "2024-05-09")],
    ["clamps to the latest date", d("2024-05-01", null), "2024-07-01", "2024-05-31", d("2024-05-01", "2024-05-31")],
    ["swaps a date before the start", d("2024-05-10", "2024-05-20"), "2024-05-03", "2024-05-31", d("2024-05-03", "2024-05-10")],
    ["clamps, then swaps", d("2024-06-10", null), "2024-07-01", "2024-05-31", d("2024-05-31", "2024-06-10")],
  ])("a typed end %s", (_n, draft, date, max, expected) => {
    expect(typedTo(draft, date, max)).toEqual(expected);
  });

  it("tints from the start to the hovered day while the end is open", () => {
    expect(shownRange(d("2024-05-10", null), "2024-05-03")).toEqual({ from: "2024-05-03", to: "2024-05-10" });
    expect(shownRange(d("2024-05-10", null), null)).toEqual({ from: "2024-05-10", to: "2024-05-10" });
    expect(shownRange(d("2024-05-10", "2024-05-12"), "2024-06-01")).toEqual({ from: "2024-05-10", to: "2024-05-12" });
  });

  it.each([
    [3660, true],
    [3661, false],
  ])("a draft of %i days can be applied under 3,660: %s", (days, ok) => {
    const draft = d("2015-01-01", addDays("2015-01-01", days - 1));
    expect(draftDays(draft)).toBe(days);
    expect(canApply(draft, 3660)).toBe(ok);
  });

  it("cannot apply a half draft", () => {
    expect(canApply(d("2024-05-01", null), 3660)).toBe(false);
  });
});

describe("calendar keyboard", () => {
  it.each([
    ["2024-01-31", "ArrowLeft", "2024-01-30"],
    ["2024-01-31", "ArrowRight", "2024-02-01"],
    ["2024-03-01", "ArrowUp", "2024-02-23"],
    ["2024-12-28", "ArrowDown", "2025-01-04"],
    ["2024-01-31", "PageDown", "2024-02-29"],
    ["2024-03-31", "PageUp", "2024-02-29"],
    ["2025-01-31", "PageDown", "2025-02-28"],
    ["2024-05-16", "Home", "2024-05-13"],
    ["2024-05-16", "End", "2024-05-19"],
    ["2024-05-13", "Home", "2024-05-13"],
    ["2024-05-19", "End", "2024-05-19"],
    ["2024-05-16", "Enter", null],
  ])("from %s, %s focuses %s", (from, key, to) => {
    expect(moveFocus(from, key)).toBe(to);
  });

  it.each([
    ["2024-04-01", 2, "2024-05-31", "2024-04-01"],
    ["2024-04-01", 2, "2024-06-01", "2024-05-01"],
    ["2024-04-01", 2, "2024-03-31", "2024-03-01"],
    ["2024-04-01", 1, "2024-06-15", "2024-06-01"],
    ["2024-12-01", 2, "2025-02-03", "2025-01-01"],
  ])("shown from %s over %i months, a focus on %s shows from %s", (first, count, focused, expected) => {
    expect(followFocus(first, count, focused)).toBe(expected);
  });
});

describe("choices", () => {
  it("lists years from the last allowed down to the first allowed or the shown one", () => {
    expect(yearChoices("2024-05-01", 2024)).toEqual(Array.from({ length: 21 }, (_, i) => 2029 - i));
    expect(yearChoices("2024-05-01", 2024, "2023-01-01", "2024-12-31")).toEqual([2024, 2023]);
    expect(yearChoices("2024-05-01", 2001, undefined, "2024-05-01").at(-1)).toBe(2001);
    // A month shown past the last allowed year (the next-month button) offers no year beyond it.
    expect(yearChoices("2024-05-01", 2025, undefined, "2024-12-31")[0]).toBe(2024);
    expect(yearChoices("2024-05-01", 2031)[0]).toBe(2029);
  });

  it("lists the times by the step and slips in a time between them", () => {
    const plain = timeChoices(15, null);
    expect(plain).toHaveLength(96);
    expect([plain[0], plain[1], plain.at(-1)]).toEqual(["00:00", "00:15", "23:45"]);
    const odd = timeChoices(15, "10:07");
    expect(odd.slice(odd.indexOf("10:00"), odd.indexOf("10:00") + 3)).toEqual(["10:00", "10:07", "10:15"]);
    expect(timeChoices(15, "10:15")).toHaveLength(96);
  });

  it("splits a date and time value", () => {
    expect(splitDateTime("2024-05-01T10:07")).toEqual({ date: "2024-05-01", time: "10:07" });
    expect(splitDateTime("")).toEqual({ date: "", time: "" });
  });
});
