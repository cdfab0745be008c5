import { describe, expect, it } from "vitest";
import { idempotencyKeeper } from "../idempotency";

describe("idempotencyKeeper", () => {
  it("keeps the key while the same body is sent again and takes a new one for another body or after a success", () => {
    let n = 0;
    const keeper = idempotencyKeeper(() => `k-${++n}`);
    expect(keeper.keyFor({ name: "Aziza", phone: "" })).toBe("k-1");
    expect(keeper.keyFor({ name: "Aziza", phone: "" })).toBe("k-1");
    expect(keeper.keyFor({ name: "Aziza", phone: "+998901234567" })).toBe("k-2");
    // Going back to the first body is a new request, not a replay of the first one.
    expect(keeper.keyFor({ name: "Aziza", phone: "" })).toBe("k-3");
    keeper.forget();
    expect(keeper.keyFor({ name: "Aziza", phone: "" })).toBe("k-4");
  });

  it("draws real keys from the platform's UUIDs", () => {
    expect(idempotencyKeeper().keyFor(null)).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
