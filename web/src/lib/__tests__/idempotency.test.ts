import { describe, expect, it } from "vitest";
import { ApiError } from "@/lib/api/errors";
import { IdempotencyKeeper, sendOnce } from "@/lib/idempotency";

function keeper() {
  let n = 0;
  return new IdempotencyKeeper(() => `k-${++n}`);
}

const network = new ApiError(0, "network_error", "no network");
const refused = new ApiError(422, "insufficient_stock", "no stock");

describe("one key per attempt of a request that creates something", () => {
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

  it("the target is part of the attempt, and only the last attempt is kept", () => {
    const k = keeper();
    const pay = [{ method: "cash", amount: 100 }];
    const a = k.keyFor(IdempotencyKeeper.text(pay, "o-1"));
    expect(k.keyFor(IdempotencyKeeper.text(pay, "o-1"))).toBe(a);
    const b = k.keyFor(IdempotencyKeeper.text(pay, "o-2"));
    expect(b).not.toBe(a);
    expect(k.keyFor(IdempotencyKeeper.text(pay, "o-1"))).not.toBe(a);
  });

  it("an attempt carried over from an earlier screen is sent again with its key", () => {
    const k = new IdempotencyKeeper(() => "new", { text: '{"a":1}', key: "old" });
    expect(k.kept('{"a":1}')).toBe("old");
    expect(k.keyFor('{"a":1}')).toBe("old");
    k.settle('{"a":1}', network);
    expect(k.kept('{"a":1}')).toBe("old");
    k.settle('{"a":1}');
    expect(k.kept('{"a":1}')).toBeUndefined();
  });

  it("the body's key order is part of its text, as it is of what the server compares", () => {
    expect(IdempotencyKeeper.text({ a: 1, b: 2 })).not.toBe(IdempotencyKeeper.text({ b: 2, a: 1 }));
  });

  it("a reply passes through and an error is thrown on unchanged", async () => {
    const k = keeper();
    await expect(sendOnce(k, {}, async () => 7)).resolves.toBe(7);
    await expect(sendOnce(k, {}, async () => Promise.reject(refused))).rejects.toBe(refused);
  });
});
