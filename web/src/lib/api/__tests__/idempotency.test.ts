import { describe, expect, it } from "vitest";
import { ApiError } from "../errors";
import { IdempotencyKeeper, sendOnce } from "../idempotency";

function keeper() {
  let n = 0;
  return new IdempotencyKeeper(() => `k-${++n}`);
}

const network = new ApiError(0, "network_error", "no network");
const refused = new ApiError(422, "insufficient_stock", "no stock");
const serverFault = new ApiError(503, "server_busy", "busy");
const reused = new ApiError(422, "idempotency_key_reused", "reused");

describe("one key per attempt of a request that creates something", () => {
  it("keeps the key while the outcome is unknown, whatever the body, and takes a new one after an answer", () => {
    const k = keeper();
    expect(k.keyFor({ name: "Aziza", phone: "" })).toBe("k-1");
    // No answer yet: the edited form is the same request as far as the server can tell.
    expect(k.keyFor({ name: "Aziza", phone: "+998901234567" })).toBe("k-1");
    k.settle(network);
    expect(k.keyFor({ name: "Aziza", phone: "" })).toBe("k-1");
    k.settle();
    expect(k.keyFor({ name: "Aziza", phone: "" })).toBe("k-2");
    k.forget();
    expect(k.keyFor({ name: "Aziza", phone: "" })).toBe("k-3");
  });

  it.each([
    // [what happened to the first attempt, the second body, whether the key is reused]
    ["a lost reply, the same body again", network, { a: 1 }, true],
    ["a lost reply, another body", network, { a: 2 }, true],
    ["a thrown non-server error (fetch aborted), another body", new TypeError("aborted"), { a: 2 }, true],
    ["a server fault (5xx), another body", serverFault, { a: 2 }, true],
    ["an answered refusal, the same body again", refused, { a: 1 }, false],
    ["an answered refusal, another body", refused, { a: 2 }, false],
    ["the key refused as reused with another body, the same body again", reused, { a: 1 }, false],
    ["a success, the same body again", undefined, { a: 1 }, false],
  ])("%s", async (_what, firstError, second, keptKey) => {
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
    expect(sent[1] === sent[0]).toBe(keptKey);
  });

  it("an attempt carried over from an earlier life of the screen serves only its exact text, once", () => {
    const carried = { text: IdempotencyKeeper.text({ a: 1 }), key: "k-old" };
    const same = new IdempotencyKeeper(() => "k-new", carried);
    expect(same.keyFor({ a: 1 })).toBe("k-old");
    const other = new IdempotencyKeeper(() => "k-new", carried);
    expect(other.keyFor({ a: 2 })).toBe("k-new");
    other.forget();
    expect(other.keyFor({ a: 1 })).toBe("k-new");
    expect(other.attempt).toEqual({ text: '{"a":1}', key: "k-new" });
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

  it("each target keeps its own unknown attempt: paying another order meanwhile does not end the first", async () => {
    const k = keeper();
    const pay = [{ method: "cash", amount: 100 }];
    const a = k.keyFor(pay, "o-1");
    k.settle(network, "o-1");
    const b = k.keyFor(pay, "o-2");
    expect(b).not.toBe(a);
    k.settle(undefined, "o-2");
    expect(k.keyFor([{ method: "card", amount: 100 }], "o-1")).toBe(a);
    k.settle(refused, "o-1");
    expect(k.keyFor(pay, "o-1")).not.toBe(a);
    expect(k.attempt).toBeNull();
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
