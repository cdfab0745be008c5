import { describe, expect, it } from "vitest";
import { ApiError, isServerFault } from "../errors";

describe("a server fault", () => {
  it.each([
    [new ApiError(500, "internal_error", "x"), true],
    [new ApiError(503, "server_busy", "x"), true],
    [new ApiError(0, "network_error", "x"), false],
    [new ApiError(409, "idempotency_key_reused", "x"), false],
    [new ApiError(422, "invalid_return", "x"), false],
    [new TypeError("x"), false],
  ])("%o is one: %s", (error, fault) => {
    expect(isServerFault(error)).toBe(fault);
  });
});
