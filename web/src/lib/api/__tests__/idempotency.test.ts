import { describe, expect, it } from "vitest";
import { ApiError } from "../errors";
import { IdempotencyKeeper, sendOnce } from "../idempotency";

function keeper() {
  let n = 0;
  return new IdempotencyKeeper(() => `k-${++n}`);
}

const network = new ApiError(0, "network_error", "no network");
const refused = new ApiError(422, "insufficient_stock", "no stock");

describe("one key per attempt of a request that creates something", () => {
  it("keeps the key while the same body is sent again and takes a new one for another body or after a success", () => {
    const k = keeper();
    expect(k.keyFor({ name: "Aziza", phone: "" })).toBe("k-1");
    expect(k.keyFor({ name: "Aziza", phone: "" })).toBe("k-1");
    expect(k.keyFor({ name: "Aziza", phone: "+998901234567" })).toBe("k-2");
    // Going back to the first body is a new request, not a replay of the first one.
    expect(k.keyFor({ name: "Aziza", phone: "" })).toBe("k-3");
    k.forget();
    expect(k.keyFor({ name: "Aziza", phone: "" })).toBe("k-4");
  });

  it.each([
    // [what happened to the first attempt, the second body, whether the key is reused]
    ["a lost reply, the same body again", network, { a: 1 }, true],
    ["a lost reply, another body", network, { a: 2 }, false],
    ["a thrown non-server error (fetch aborted), the same body", new TypeError("aborted"), { a: 1 }, true],
    ["an answered error, the same body again", refused, { a: 1 }, false],
    ["a success, the same body again", undefined, { a: 1 }, false],
  ])("%s", async (_what, firstError, second, reused) => {
    const k = keeper();
    const sent: string[] = [];
    await sendOnce(k, { a: 1 }, async (key) => {
      sent.push(key);
      if (firstError !== undefined) throw firstError;
      return "ok";
    }).catch(() => undefined);
    await sendOnce(k, second, async (key) => {
      sent.push(key);
      return "ok";
    });
    expect(sent[0]).toBe("k-1");
    expect(sent[1] === sent[0]).toBe(reused);
  });

  it("an attempt carried over to a new keeper keeps its key for the same text only", () => {
    const k = new IdempotencyKeeper(() => "k-new", { text: IdempotencyKeeper.text({ a: 1 }), key: "k-old" });
    expect(k.keyFor({ a: 1 })).toBe("k-old");
    expect(k.keyFor({ a: 2 })).toBe("k-new");
    expect(k.attempt).toEqual({ text: '{"a":2}', key: "k-new" });
  });

  it("a carried attempt stays after a lost reply and ends with an answer", () => {
    const k = new IdempotencyKeeper(() => "new", { text: '{"a":1}', key: "old" });
    expect(k.attempt).toEqual({ text: '{"a":1}', key: "old" });
    expect(k.keyFor({ a: 1 })).toBe("old");
    k.settle(network);
    expect(k.attempt?.key).toBe("old");
    k.settle();
    expect(k.attempt).toBeNull();
  });

  it("the target is part of the attempt: the same payments for two orders use two keys", () => {
    const k = keeper();
    const pay = [{ method: "cash", amount: 100 }];
    const a = k.keyFor(pay, "o-1");
    expect(k.keyFor(pay, "o-1")).toBe(a);
    expect(k.keyFor(pay, "o-2")).not.toBe(a);
    // Only the last attempt is kept: the first order's payments sent later are a new request.
    expect(k.keyFor(pay, "o-1")).not.toBe(a);
  });

  it("the body's key order is part of its text, as it is of what the server compares", () => {
    expect(IdempotencyKeeper.text({ a: 1, b: 2 })).not.toBe(IdempotencyKeeper.text({ b: 2, a: 1 }));
  });

  it("a reply passes through and an error is thrown on unchanged", async () => {
    const k = keeper();
    await expect(sendOnce(k, {}, async () => 7)).resolves.toBe(7);
    await expect(sendOnce(k, {}, async () => Promise.reject(refused))).rejects.toBe(refused);
  });

  it("draws real keys from the platform's UUIDs", () => {
    expect(new IdempotencyKeeper().keyFor(null)).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
