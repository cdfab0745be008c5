import { describe, expect, it } from "vitest";
import { ApiError } from "../errors";
import { IdempotencyKeeper, keepsKey } from "../idempotency";

describe("the idempotency keeper", () => {
  const keeper = () => {
    let n = 0;
    return new IdempotencyKeeper(() => `k-${++n}`);
  };

  it.each([
    ["a lost connection", new ApiError(0, "network_error", "x"), true],
    ["a server fault", new ApiError(500, "internal_error", "x"), true],
    ["a bad gateway", new ApiError(502, "http_502", "x"), true],
    ["a refusal", new ApiError(422, "invalid_return", "x"), false],
    ["a reused key", new ApiError(422, "idempotency_key_reused", "x"), false],
    ["no permission", new ApiError(403, "forbidden", "x"), false],
    ["a thrown non-API error", new TypeError("x"), true],
  ])("%s keeps the key: %s", (_name, error, kept) => {
    expect(keepsKey(error)).toBe(kept);
    const k = keeper();
    const first = k.key({ a: 1 });
    k.failed(error);
    expect(k.key({ a: 1 }) === first).toBe(kept);
  });

  it("makes a new key for another body and after a success", () => {
    const k = keeper();
    expect(k.key({ a: 1 })).toBe("k-1");
    expect(k.key({ a: 1 })).toBe("k-1");
    expect(k.key({ a: 2 })).toBe("k-2");
    k.done();
    expect(k.key({ a: 2 })).toBe("k-3");
  });
});
