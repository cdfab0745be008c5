import { describe, expect, it } from "vitest";
import { pagerLabels, pagerView } from "../pagination";

describe("pagerView", () => {
  it.each([
    // page (from 0), size, total, shown page, first, last, row
    [0, 25, 75, 0, 1, 25, "1 2 3"],
    [2, 25, 75, 2, 51, 75, "1 2 3"],
    [2, 10, 50, 2, 21, 30, "1 2 3 4 5"],
    [0, 10, 50, 0, 1, 10, "1 2 … 5"],
    [4, 10, 50, 4, 41, 50, "1 … 4 5"],
    [9, 10, 200, 9, 91, 100, "1 … 9 10 11 … 20"],
    [1, 10, 200, 1, 11, 20, "1 2 3 … 20"],
    [19, 10, 200, 19, 191, 200, "1 … 19 20"],
    [0, 25, 10, 0, 1, 10, "1"],
    [7, 25, 101, 4, 101, 101, "1 … 4 5"],
    [99, 50, 120, 2, 101, 120, "1 2 3"],
  ])("page %i of size %i over %i items shows page %i, items %i–%i, row %s", (page, size, total, current, first, last, row) => {
    const v = pagerView(page, size, total);
    expect([v.current, v.first, v.last]).toEqual([current, first, last]);
    expect(pagerLabels(v).join(" ")).toBe(row);
  });

  it("counts one page and no items for an empty list", () => {
    const v = pagerView(3, 25, 0);
    expect([v.pages, v.current, v.first, v.last]).toEqual([1, 0, 0, 0]);
  });

  it("gives every gap its own key so a row of two gaps renders both", () => {
    const keys = pagerView(9, 10, 200).items.filter((i) => i.kind === "gap").map((i) => (i.kind === "gap" ? i.key : ""));
    expect(new Set(keys).size).toBe(2);
  });
});
