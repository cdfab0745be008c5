import { describe, expect, it } from "vitest";
import { buildQuery } from "@/lib/api/client";
import { shiftsListParams } from "../api/shifts-list";

describe("shiftsListParams", () => {
  it.each([
    ["all dates and statuses", null, "all", 0, 50, "branch_id=b-1&limit=50&offset=0"],
    ["closed shifts of a period, third page of 25", { from: "2026-12-01", to: "2026-12-07" }, "closed", 2, 25,
      "branch_id=b-1&limit=25&offset=50&from=2026-12-01&to=2026-12-07&status=closed"],
    ["open ones", null, "open", 0, 100, "branch_id=b-1&limit=100&offset=0&status=open"],
  ] as const)("%s", (_n, period, status, page, size, want) => {
    expect(buildQuery(shiftsListParams("b-1", period, status, page, size))).toBe(want);
  });
});
