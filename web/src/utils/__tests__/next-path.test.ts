import { describe, expect, it } from "vitest";
import { safeNextPath } from "../next-path";

describe("the next address after sign-in", () => {
  it.each([
    ["/pos?x=1", "/pos?x=1"],
    ["/admin/sales/42", "/admin/sales/42"],
    ["/desktop/connect?port=5000&state=abc", "/desktop/connect?port=5000&state=abc"],
  ])("keeps the application path %j", (next, want) => expect(safeNextPath(next)).toBe(want));

  it.each([
    ["//evil.example/x"],
    ["https://evil.example/"],
    ["javascript:alert(1)"],
    ["/\\evil.example"],
    ["\\\\evil.example"],
    ["/pos\nSet-Cookie"],
    ["/\tevil"],
    ["pos"],
    [""],
    [null],
    [undefined],
  ])("ignores %j", (next) => expect(safeNextPath(next)).toBeNull());
});
