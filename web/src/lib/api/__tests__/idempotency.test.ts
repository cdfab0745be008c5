import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../errors";
import { IdempotencyKeeper } from "../idempotency";
import { EarlierBooked, sendOnce, sendOnceBooked } from "../send-once";
import { type Owner } from "../kept-attempts";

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
    expect(k.keyFor({ name: "Aziza", phone: "" }, "customer")).toBe("k-1");
    // No answer yet: the edited form is the same request as far as the server can tell.
    expect(k.keyFor({ name: "Aziza", phone: "+998901234567" }, "customer")).toBe("k-1");
    k.settle(network, "customer");
    expect(k.keyFor({ name: "Aziza", phone: "" }, "customer")).toBe("k-1");
    k.settle(undefined, "customer");
    expect(k.keyFor({ name: "Aziza", phone: "" }, "customer")).toBe("k-2");
    k.forget("customer");
    expect(k.keyFor({ name: "Aziza", phone: "" }, "customer")).toBe("k-3");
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
    await sendOnce("t", { a: 1 }, async (key) => {
      sent.push(key);
      if (firstError !== undefined) throw firstError;
      return "ok";
    }, undefined, k).catch(() => undefined);
    await sendOnce("t", second, async (key) => {
      sent.push(key);
      return "ok";
    }, undefined, k);
    expect(sent[0]).toBe("k-1");
    expect(sent[1] === sent[0]).toBe(keptKey);
  });

  it("the attempt belongs to the page, not to the dialog: a dialog opened again on the same target sends under its key", async () => {
    const k = keeper();
    const sent: string[] = [];
    const dialog = (target: string, body: unknown) =>
      sendOnce(target, body, async (key) => {
        sent.push(key);
        throw network;
      }, undefined, k).catch(() => undefined);
    await dialog("return:o-1", { qty: 500 });
    // Closed, opened again, another quantity typed: the same receipt's return.
    await dialog("return:o-1", { qty: 300 });
    // Another receipt is another target.
    await dialog("return:o-2", { qty: 500 });
    expect(sent).toEqual(["k-1", "k-1", "k-2"]);
    expect(k.attempt("return:o-1")?.sent.map((s) => s.text)).toEqual(['{"qty":500}', '{"qty":300}']);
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
    expect(k.attempt("o-2")).toBeNull();
  });

  it("tells its listeners when an attempt opens and when it ends, not when it is sent again", () => {
    const k = keeper();
    let told = 0;
    const stop = k.subscribe(() => told++);
    k.keyFor({ a: 1 }, "sale");
    k.keyFor({ a: 2 }, "sale");
    k.settle(network, "sale");
    expect(told).toBe(1);
    k.settle(undefined, "sale");
    expect(told).toBe(2);
    stop();
    k.keyFor({ a: 1 }, "sale");
    expect(told).toBe(2);
  });

  it("the body's key order is part of its text, as it is of what the server compares", () => {
    expect(IdempotencyKeeper.text({ a: 1, b: 2 })).not.toBe(IdempotencyKeeper.text({ b: 2, a: 1 }));
  });

  it("a reply passes through and an error is thrown on unchanged", async () => {
    const k = keeper();
    await expect(sendOnce("t", {}, async () => 7, undefined, k)).resolves.toBe(7);
    await expect(sendOnce("t", {}, async () => Promise.reject(refused), undefined, k)).rejects.toBe(refused);
  });

  it("draws real keys from the platform's UUIDs", () => {
    expect(new IdempotencyKeeper().keyFor(null, "")).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

/**
 * The shop's server as it keeps keys: the first body to reach it under a key is
 * booked and its answer kept; the same body again gets that answer, another one
 * is refused. `fate` says what becomes of each request in turn: "ok" answers,
 * "booked" books and loses the reply, "dropped" loses the request unread,
 * "refused" keeps a refusal as the key's answer and loses the reply.
 */
function shop(fates: ("ok" | "booked" | "dropped" | "refused")[]) {
  const kept = new Map<string, { text: string; answer: { booked: unknown } | ApiError }>();
  const log: string[] = [];
  const send = async (key: string, body: { n: number }) => {
    const fate = fates.shift() ?? "ok";
    log.push(`${key} n=${body.n}`);
    if (fate === "dropped") throw network;
    const text = JSON.stringify(body);
    const old = kept.get(key);
    let answer: { booked: unknown } | ApiError;
    if (old) {
      if (old.text !== text) throw reused;
      answer = old.answer;
    } else {
      answer = fate === "refused" ? refused : { booked: body.n };
      kept.set(key, { text, answer });
    }
    if (fate === "booked" || fate === "refused") throw network;
    if (answer instanceof ApiError) throw answer;
    return answer;
  };
  return { send, log, bookings: () => [...kept.values()].filter((k) => !(k.answer instanceof ApiError)).length };
}

describe("after the server refuses another body under a key it booked, the page learns what was booked before sending anything new", () => {
  it.each([
    {
      what: "booked, reply lost, another body: the booked one is asked for again and answered",
      fates: ["booked", "ok", "ok", "ok"] as const,
      tries: [1, 2],
      log: ["k-1 n=1", "k-1 n=2", "k-1 n=1"],
      outcome: { booked: 1, earlier: true },
    },
    {
      what: "booked, reply lost, the same body: answered at once",
      fates: ["booked", "ok"] as const,
      tries: [1, 1],
      log: ["k-1 n=1", "k-1 n=1"],
      outcome: { booked: 1, earlier: false },
    },
    {
      what: "lost unread, another body: that one is booked under the key",
      fates: ["dropped", "ok"] as const,
      tries: [1, 2],
      log: ["k-1 n=1", "k-1 n=2"],
      outcome: { booked: 2, earlier: false },
    },
    {
      what: "lost unread, the next booked and lost, a third body: the first is refused too, the second answers",
      fates: ["dropped", "booked", "ok", "ok", "ok"] as const,
      tries: [1, 2, 3],
      log: ["k-1 n=1", "k-1 n=2", "k-1 n=3", "k-1 n=1", "k-1 n=2"],
      outcome: { booked: 2, earlier: true },
    },
    {
      what: "the replay's reply lost too: the next press goes on learning and sends nothing new",
      fates: ["booked", "ok", "dropped", "ok"] as const,
      tries: [1, 2, 3],
      log: ["k-1 n=1", "k-1 n=2", "k-1 n=1", "k-1 n=1"],
      outcome: { booked: 1, earlier: true },
    },
    {
      what: "the first body's kept answer is a refusal, its reply lost: that refusal is what the page shows",
      fates: ["refused", "ok", "ok"] as const,
      tries: [1, 2],
      log: ["k-1 n=1", "k-1 n=2", "k-1 n=1"],
      outcome: { error: "insufficient_stock" },
    },
  ])("$what", async ({ fates, tries, log, outcome }) => {
    const server = shop([...fates]);
    const k = keeper();
    let last: unknown;
    for (const n of tries) {
      last = await sendOnceBooked("sale", { n }, server.send, undefined, k).then(
        (b) => ({ booked: (b.reply as { booked: number }).booked, earlier: b.earlier }),
        (e: ApiError) => ({ error: e.code }),
      );
    }
    expect(last).toEqual(outcome);
    expect(server.log).toEqual(log);
    expect(server.bookings()).toBeLessThanOrEqual(1);
    // Learnt: the next attempt is a new one.
    expect(k.attempt("sale")).toBeNull();
    expect(k.keyFor({ n: 9 }, "sale")).toBe("k-2");
  });

  it("the body the booked answer came with is handed back, so the screen can take its lines out of what is left", async () => {
    const server = shop(["booked"]);
    const k = keeper();
    await sendOnceBooked("tab-items:t-1", { n: 1, items: ["non"] }, server.send, undefined, k).catch(() => undefined);
    const booked = await sendOnceBooked("tab-items:t-1", { n: 2, items: ["non", "non"] }, server.send, undefined, k);
    expect(booked.body).toEqual({ n: 1, items: ["non"] });
    expect(booked.earlier).toBe(true);
  });

  it("nothing kept was booked (the key came from elsewhere): the refusal is shown and the attempt ends", async () => {
    const k = keeper();
    const sent: unknown[] = [];
    const refuseAll = async (_key: string, body: unknown) => {
      sent.push(body);
      throw reused;
    };
    k.keyFor({ n: 0 }, "sale");
    k.settle(network, "sale");
    await expect(sendOnceBooked("sale", { n: 1 }, refuseAll, undefined, k)).rejects.toBe(reused);
    expect(sent).toEqual([{ n: 1 }, { n: 0 }]);
    expect(k.attempt("sale")).toBeNull();
  });

  it("while learning, a reply that does not come keeps the attempt and what is left to ask", async () => {
    const k = keeper();
    const server = shop(["booked", "ok", "dropped"]);
    await sendOnceBooked("cash:s-1", { n: 1 }, server.send, undefined, k).catch(() => undefined);
    await expect(sendOnceBooked("cash:s-1", { n: 2 }, server.send, undefined, k)).rejects.toBe(network);
    expect(k.attempt("cash:s-1")).toMatchObject({ key: "k-1", reused: true, sent: [{ text: '{"n":1}' }] });
  });
});

const named = (b: { n: number }) => `n=${b.n}`;

describe("a later write after a lost reply nobody retried: the earlier booking is shown as itself, the new one stays to send", () => {
  it.each([
    // [the first request's fate, the next bodies pressed in turn, requests sent, bookings, what each press ended with]
    ["booked, another body: refused, the earlier learnt; the next press books the new one under a new key",
      ["booked"], [1, 2, 2], ["k-1 n=1", "k-1 n=2", "k-1 n=1", "k-2 n=2"], 2, ["lost", "earlier n=1", "ok 2"]],
    ["lost unread, another body: booked once under the open key, nothing earlier to show",
      ["dropped"], [1, 2], ["k-1 n=1", "k-1 n=2"], 1, ["lost", "ok 2"]],
  ] as const)("%s", async (_what, fates, presses, log, bookings, ended) => {
    const server = shop([...fates]);
    const k = keeper();
    const seen: string[] = [];
    for (const n of presses) {
      seen.push(
        await sendOnce("cash:s-1", { n }, server.send, named, k).then(
          (r) => `ok ${(r as { booked: number }).booked}`,
          (e) => (e instanceof EarlierBooked ? `earlier ${named(e.booked.body as { n: number })}` : "lost"),
        ),
      );
    }
    expect(seen).toEqual(ended);
    expect(server.log).toEqual(log);
    expect(server.bookings()).toBe(bookings);
  });

  it("the earlier booking is thrown as a reused key, so the screens read their data again, with the booked body named", async () => {
    const server = shop(["booked"]);
    const k = keeper();
    await sendOnce("cash:s-1", { n: 1 }, server.send, named, k).catch(() => undefined);
    const e = await sendOnce("cash:s-1", { n: 2 }, server.send, named, k).catch((x) => x);
    expect(e).toBeInstanceOf(EarlierBooked);
    expect(e).toMatchObject({ code: "idempotency_key_reused", status: 409, booked: { body: { n: 1 }, earlier: true } });
    expect(e.message).toContain("n=1");
    expect(e.message).not.toContain("n=2");
    expect(k.attempt("cash:s-1")).toBeNull();
  });

  it("an open attempt is named by its caller until its outcome is known", async () => {
    const server = shop(["dropped"]);
    const k = keeper();
    await sendOnce("stock:b-1:v-1", { n: 5 }, server.send, named, k).catch(() => undefined);
    expect(k.attempt("stock:b-1:v-1")?.sent.at(-1)?.shownAs).toBe("n=5");
    await sendOnce("stock:b-1:v-1", { n: 5 }, server.send, named, k);
    expect(k.attempt("stock:b-1:v-1")).toBeNull();
  });
});

describe("the same body again is a retry where it failed, and a question once the user moved on", () => {
  it.each([
    // [first fate, moved on since, the answer, requests sent, bookings, asked]
    ["booked and lost, pressed again in the open dialog: a retry, booked once", "booked", false, null, ["k-1 n=1", "k-1 n=1"], 1, 0],
    ["booked and lost, dialog closed, 'the same request again': booked once", "booked", true, true, ["k-1 n=1", "k-1 n=1"], 1, 1],
    ["booked and lost, dialog closed, 'a new one': the kept replayed, then a new key: two", "booked", true, false,
      ["k-1 n=1", "k-1 n=1", "k-2 n=1"], 2, 1],
    ["lost unread, dialog closed, 'a new one': the kept booked, then a new key: two", "dropped", true, false,
      ["k-1 n=1", "k-1 n=1", "k-2 n=1"], 2, 1],
    ["lost unread, dialog closed, 'the same request again': booked once", "dropped", true, true, ["k-1 n=1", "k-1 n=1"], 1, 1],
  ] as const)("%s", async (_what, fate, moved, answer, log, bookings, asked) => {
    const server = shop([fate]);
    const k = keeper();
    const questions: string[] = [];
    k.user.ask = async (what) => {
      questions.push(what);
      return answer ?? true;
    };
    await sendOnce("sale", { n: 1 }, server.send, named, k).catch(() => undefined);
    if (moved) k.moved();
    await sendOnce("sale", { n: 1 }, server.send, named, k);
    expect(server.log).toEqual(log);
    expect(server.bookings()).toBe(bookings);
    expect(questions).toEqual(asked ? ["n=1"] : []);
    expect(k.attempt("sale")).toBeNull();
  });

  it("another body after moving on is not asked about: it goes under the open key", async () => {
    const server = shop(["dropped"]);
    const k = keeper();
    let asked = 0;
    k.user.ask = async () => (asked++, true);
    await sendOnce("sale", { n: 1 }, server.send, named, k).catch(() => undefined);
    k.moved();
    await sendOnce("sale", { n: 2 }, server.send, named, k);
    expect(asked).toBe(0);
    expect(server.log).toEqual(["k-1 n=1", "k-1 n=2"]);
  });

  it("'a new one' whose replay gets no answer sends nothing new and keeps the attempt", async () => {
    const server = shop(["booked", "dropped"]);
    const k = keeper();
    k.user.ask = async () => false;
    await sendOnce("sale", { n: 1 }, server.send, named, k).catch(() => undefined);
    k.moved();
    await expect(sendOnce("sale", { n: 1 }, server.send, named, k)).rejects.toBe(network);
    expect(server.log).toEqual(["k-1 n=1", "k-1 n=1"]);
    expect(k.attempt("sale")?.key).toBe("k-1");
  });
});

describe("one press, one request: a send to a target whose send still runs", () => {
  it.each([
    ["answered", "ok", { ok: "done" }],
    ["refused", "refused", { error: "insufficient_stock" }],
    ["lost", "lost", { error: "network_error" }],
  ] as const)("takes no new request and gets the first one's outcome: %s", async (_what, outcome, expected) => {
    const k = keeper();
    const keys: string[] = [];
    const answers: (() => void)[] = [];
    const send = (key: string) => {
      keys.push(key);
      return new Promise<string>((resolve, reject) => {
        answers.push(() => (outcome === "ok" ? resolve("done") : reject(outcome === "lost" ? network : refused)));
      });
    };
    const settle = (p: Promise<string>) => p.then((ok) => ({ ok }), (e: ApiError) => ({ error: e.code }));
    // A double click and a held Enter: three presses before the first answer.
    const presses = [1, 2, 3].map(() => settle(sendOnce("return:o-1", { n: 1 }, send, named, k)));
    // Another target is not held up by this one.
    const other = settle(sendOnce("return:o-2", { n: 1 }, send, named, k));
    // Every step before a send is a promise already settled: one turn of the event loop sends.
    await new Promise((r) => setTimeout(r));
    expect(keys).toEqual(["k-1", "k-2"]);
    for (const a of answers) a();
    expect(await Promise.all(presses)).toEqual([expected, expected, expected]);
    expect(await other).toEqual(expected);
    expect(keys).toEqual(["k-1", "k-2"]);
    // Once answered, the next press is a request of its own.
    void sendOnce("return:o-1", { n: 1 }, send, named, k).catch(() => undefined);
    await new Promise((r) => setTimeout(r));
    expect(keys.length).toBe(3);
  });
});

/** A shop whose requests wait until the test answers them: `answer(i, fate)` carries out request i. */
function heldShop() {
  const server = shop([]);
  const waiting: { key: string; body: { n: number }; go: (fate: "ok" | "booked") => void }[] = [];
  const send = (key: string, body: { n: number }) =>
    new Promise<{ booked: unknown }>((resolve, reject) => {
      waiting.push({
        key,
        body,
        go: (fate) => {
          const p = server.send(key, body);
          p.then((r) => (fate === "ok" ? resolve(r) : reject(network)), reject);
        },
      });
    });
  return { ...server, send, waiting };
}

const settled = (p: Promise<unknown>) =>
  p.then(
    (r) => `ok ${(r as { booked: number }).booked}`,
    (e) => (e instanceof EarlierBooked ? `earlier ${named(e.booked.body as { n: number })}` : (e as ApiError).code),
  );
const until = async (done: () => boolean) => {
  for (let i = 0; i < 100 && !done(); i++) await new Promise((r) => setTimeout(r));
  expect(done()).toBe(true);
};

describe("a send with other input while one runs to the same target waits for it and is never answered with its outcome", () => {
  it.each([
    // [what became of the first, the second's outcome, requests sent, bookings]
    ["the first answered: the second is a request of its own under a new key", "ok", "ok 2", ["k-1 n=1", "k-2 n=2"], 2],
    ["the first booked and its reply lost: the second is refused and the first told as itself", "booked", "earlier n=1", ["k-1 n=1", "k-1 n=2", "k-1 n=1"], 1],
  ] as const)("%s", async (_what, fate, second, log, bookings) => {
    const server = heldShop();
    const k = keeper();
    const first = settled(sendOnce("cash:s-1", { n: 1 }, server.send, named, k));
    // The dialog closed while it saved, opened again, another amount saved.
    k.moved();
    const next = settled(sendOnce("cash:s-1", { n: 2 }, server.send, named, k));
    await until(() => server.waiting.length === 1);
    await Promise.resolve();
    expect(server.waiting.length).toBe(1);
    server.waiting[0].go(fate);
    expect(await first).toBe(fate === "ok" ? "ok 1" : "network_error");
    await until(() => server.waiting.length === 2);
    server.waiting[1].go("ok");
    // A replay to learn what was booked, after the refusal.
    if (fate === "booked") await until(() => server.waiting.length === 3), server.waiting[2].go("ok");
    expect(await next).toBe(second);
    expect(server.log).toEqual(log);
    expect(server.bookings()).toBe(bookings);
  });
});

/** A keeper's store as the page's local storage keeps it, across a reload. */
/** A store like the core's: a write is kept when it resolves, and null forgets. */
function memoryStore() {
  const m = new Map<string, string>();
  const key = "zaviv.attempts";
  return {
    read: async () => m.get(key) ?? null,
    write: async (v: string | null) => void (v === null ? m.delete(key) : m.set(key, v)),
    m,
  };
}

describe("the same body again after the user moved on: asked, with the answer that fits what was done since, and the answer stands", () => {
  it.each([
    // [what the user did between the lost send and the same body again, asked, "a new one" suggested]
    ["nothing: pressed again where it failed", () => undefined, false, false],
    ["closed the dialog and opened it again", (k: IdempotencyKeeper) => k.moved(), true, false],
    ["emptied the input (a cart, a tab's new lines)", (k: IdempotencyKeeper) => void k.user.other++, true, true],
    ["sent another request elsewhere and came back", (k: IdempotencyKeeper) => (k.keyFor({ n: 7 }, "stock:v-1"), k.moved()), true, true],
    ["sent another body to the same target, then came back", (k: IdempotencyKeeper) => (k.keyFor({ n: 2 }, "sale"), k.moved()), true, true],
  ])("%s", async (_what, between, asked, fresh) => {
    const k = keeper();
    const questions: [string, boolean][] = [];
    k.user.ask = async (what, suggested) => (questions.push([what, suggested]), true);
    k.keyFor({ n: 1 }, "sale", "n=1");
    k.settle(network, "sale");
    between(k);
    await sendOnce("sale", { n: 1 }, async () => "ok", named, k);
    expect(questions).toEqual(asked ? [["n=1", fresh]] : []);
  });

  it.each([
    // [answer, bookings]
    ["the same request again", true, 1],
    ["a new one", false, 2],
  ] as const)("after a refusal under the open attempt whose replay was lost too, the same body is asked about: %s", async (_what, same, bookings) => {
    // 1 booked and lost; 2 refused under its key and the replay of 1 lost; much later 1 again.
    const server = shop(["booked", "ok", "dropped"]);
    const k = keeper();
    const asked: boolean[] = [];
    k.user.ask = async (_w, fresh) => (asked.push(fresh), same);
    await sendOnce("cash:s-1", { n: 1 }, server.send, named, k).catch(() => undefined);
    await sendOnce("cash:s-1", { n: 2 }, server.send, named, k).catch(() => undefined);
    expect(k.attempt("cash:s-1")?.reused).toBe(true);
    k.moved();
    const outcome = await sendOnceBooked("cash:s-1", { n: 1 }, server.send, named, k);
    expect(asked).toEqual([true]);
    expect(server.bookings()).toBe(bookings);
    expect((outcome.reply as { booked: number }).booked).toBe(1);
    expect(outcome.earlier).toBe(false);
  });

  it("'a new one' tells the earlier booking it learnt on the way as itself, and hands it back", async () => {
    // 1 booked and lost; corrected to 2 in the open dialog and lost again; later 2 answered "a new one".
    const server = shop(["booked", "dropped"]);
    const k = keeper();
    const told: string[] = [];
    k.user.ask = async () => false;
    k.user.told = (what) => told.push(what);
    await sendOnce("cash:s-1", { n: 1 }, server.send, named, k).catch(() => undefined);
    await sendOnce("cash:s-1", { n: 2 }, server.send, named, k).catch(() => undefined);
    k.moved();
    const booked = await sendOnceBooked("cash:s-1", { n: 2 }, server.send, named, k);
    expect(server.bookings()).toBe(2);
    expect(booked).toMatchObject({ reply: { booked: 2 }, earlier: false, before: { body: { n: 1 }, earlier: true, shownAs: "n=1" } });
    expect(told).toEqual(["n=1"]);
    expect(server.log.at(-1)).toBe("k-2 n=2");
  });

  it("where the earlier booking is the outcome, 'a new one' that finds it booked shows it and sends nothing new until pressed again", async () => {
    const server = shop(["booked"]);
    const k = keeper();
    const told: string[] = [];
    k.user.ask = async () => false;
    k.user.told = (what) => told.push(what);
    await sendOnce("return:o-1", { n: 1 }, server.send, named, k).catch(() => undefined);
    k.moved();
    const found = await sendOnceBooked("return:o-1", { n: 1 }, server.send, named, k, true);
    expect(found).toMatchObject({ reply: { booked: 1 }, body: { n: 1 }, earlier: true, shownAs: "n=1" });
    expect(server.log).toEqual(["k-1 n=1", "k-1 n=1"]);
    expect(server.bookings()).toBe(1);
    expect(told).toEqual([]);
    expect(k.attempt("return:o-1")).toBeNull();
    // Pressed again: a request of its own.
    await sendOnceBooked("return:o-1", { n: 1 }, server.send, named, k, true);
    expect(server.log.at(-1)).toBe("k-2 n=1");
    expect(server.bookings()).toBe(2);
  });

  it.each([
    // [the next press once the server is back, requests sent after the failed answer, the press's outcome]
    ["the same body, in the still open dialog", 1, ["k-1 n=1", "k-2 n=1"], "ok 1"],
    ["another body", 2, ["k-1 n=1", "k-2 n=2"], "ok 2"],
  ])("'a new one' answered while the server is down stands until carried out: %s", async (_what, n, after, ended) => {
    const server = shop(["booked", "dropped"]);
    const k = keeper();
    let asked = 0;
    k.user.ask = async () => (asked++, false);
    await sendOnce("sale", { n: 1 }, server.send, named, k).catch(() => undefined);
    k.moved();
    await expect(sendOnce("sale", { n: 1 }, server.send, named, k)).rejects.toBe(network);
    const sent = server.log.length;
    expect(await settled(sendOnce("sale", { n }, server.send, named, k))).toBe(ended);
    expect(asked).toBe(1);
    expect(server.log.slice(sent)).toEqual(after);
    expect(server.bookings()).toBe(2);
  });
});

describe("an open attempt outlives a reload and a restart of the till", () => {
  const restarted = async (store: ReturnType<typeof memoryStore>) => {
    let n = 0;
    const k = new IdempotencyKeeper(() => `r-${++n}`, { moves: 0, other: 0 }, store);
    await k.ready();
    return k;
  };

  it.each([
    // [answer, bookings, keys sent after the restart]
    ["the same request again: booked once", true, 1, ["k-1"]],
    ["a new one: the kept completed, then a new key", false, 2, ["k-1", "r-1"]],
  ])("a lost sale, a restart, the same cart again: asked, %s", async (_what, same, bookings, keys) => {
    const server = shop(["booked"]);
    const store = memoryStore();
    const before = new IdempotencyKeeper(() => "k-1", { moves: 0, other: 0 }, store);
    await sendOnce("sale", { n: 1 }, server.send, named, before).catch(() => undefined);
    const k = await restarted(store);
    expect(k.attempt("sale")).toMatchObject({ key: "k-1", sent: [{ text: '{"n":1}', body: { n: 1 }, shownAs: "n=1" }] });
    const asked: [string, boolean][] = [];
    k.user.ask = async (what, fresh) => (asked.push([what, fresh]), same);
    const sent = server.log.length;
    await sendOnce("sale", { n: 1 }, server.send, named, k);
    // Nothing was done after the start but this press: the same request is the likelier answer.
    expect(asked).toEqual([["n=1", false]]);
    expect(server.log.slice(sent).map((l) => l.split(" ")[0])).toEqual(keys);
    expect(server.bookings()).toBe(bookings);
    await k.kept();
    expect(store.m.has("zaviv.attempts")).toBe(false);
  });

  it("'a new one' answered before the restart stands after it, and the end of the shift or the session forgets every attempt", async () => {
    const server = shop(["booked", "dropped"]);
    const store = memoryStore();
    const k = new IdempotencyKeeper(() => "k-1", { moves: 0, other: 0 }, store);
    k.user.ask = async () => false;
    await sendOnce("sale", { n: 1 }, server.send, named, k).catch(() => undefined);
    k.moved();
    await expect(sendOnce("sale", { n: 1 }, server.send, named, k)).rejects.toBe(network);
    const after = await restarted(store);
    expect(after.attempt("sale")).toMatchObject({ key: "k-1", fresh: true });
    after.user.ask = async () => {
      throw new Error("answered already");
    };
    await sendOnce("sale", { n: 1 }, server.send, named, after);
    expect(server.log.slice(-2)).toEqual(["k-1 n=1", "r-1 n=1"]);
    expect(server.bookings()).toBe(2);
    after.keyFor({ n: 2 }, "cash:s-1");
    after.clear();
    await after.kept();
    expect((await restarted(store)).attempt("cash:s-1")).toBeNull();
  });

  it("keeps only what names and replays a body: the key, the bodies' text and names, the answer", async () => {
    const store = memoryStore();
    const k = new IdempotencyKeeper(() => "k-1", { moves: 0, other: 0 }, store);
    k.keyFor({ n: 1 }, "sale", "n=1");
    await k.kept();
    expect(JSON.parse(store.m.get("zaviv.attempts")!)).toEqual([["sale", { key: "k-1", reused: false, movesWhenSent: -1, sent: [{ text: '{"n":1}', shownAs: "n=1" }] }]]);
  });

  it("the attempt is kept before its request leaves, and the first send waits for what was kept before the start", async () => {
    const store = memoryStore();
    const before = new IdempotencyKeeper(() => "k-1", { moves: 0, other: 0 }, store);
    const kept: (string | undefined)[] = [];
    await sendOnce("sale", { n: 1 }, async () => {
      kept.push(store.m.get("zaviv.attempts"));
      throw network;
    }, named, before).catch(() => undefined);
    expect(kept[0]).toContain("k-1");
    // A slow store: the restarted keeper's send goes under the kept key all the same.
    let answer!: (text: string | null) => void;
    const slow = { ...store, read: () => new Promise<string | null>((r) => (answer = r)) };
    const k = new IdempotencyKeeper(() => "r-1", { moves: 0, other: 0 }, slow);
    const keys: string[] = [];
    const sent = sendOnce("sale", { n: 1 }, async (key) => void keys.push(key), named, k);
    answer(store.m.get("zaviv.attempts")!);
    await sent;
    expect(keys).toEqual(["k-1"]);
  });

  it.each([
    ["not JSON", "{not json"],
    ["an object", '{"sale":{}}'],
    ["an attempt without its bodies", '[["sale",{}]]'],
    ["'sent' stored as text", '[["sale",{"key":"k-1","reused":false,"sent":"{\\"n\\":1}"}]]'],
    ["a body that is not JSON", '[["sale",{"key":"k-1","reused":false,"sent":[{"text":"{n"}]}]]'],
    ["2.5 MB of one attempt's bodies", JSON.stringify([["sale", { key: "k-1", reused: false, sent: Array.from({ length: 5000 }, (_, i) => ({ text: JSON.stringify({ n: i, pad: "x".repeat(500) }) })) }]])],
  ])("a damaged kept value (%s) is dropped, said once, and the next sale goes under a new key", async (_what, text) => {
    const store = memoryStore();
    store.m.set("zaviv.attempts", text);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const k = await restarted(store);
    expect(k.attempt("sale")).toBeNull();
    expect(warn).toHaveBeenCalledTimes(1);
    warn.mockRestore();
    const keys: string[] = [];
    await sendOnce("sale", { n: 1 }, async (key) => void keys.push(key), named, k);
    expect(keys).toEqual(["r-1"]);
    await k.kept();
    expect(store.m.has("zaviv.attempts")).toBe(false);
  });

  it("a good attempt beside a damaged one is kept", async () => {
    const store = memoryStore();
    store.m.set("zaviv.attempts", JSON.stringify([["sale", { key: "k-1", reused: false, movesWhenSent: -1, sent: [{ text: '{"n":1}' }] }], ["cash", { key: 7 }]]));
    const k = await restarted(store);
    expect(k.attempt("sale")).toMatchObject({ key: "k-1", sent: [{ body: { n: 1 } }] });
    expect(k.attempt("cash")).toBeNull();
  });
});

describe("a purchase the till keeps lives apart from the session's attempts, with its owner", () => {
  /** The two keys of the core's page state, as one map. */
  function pageState() {
    const m = new Map<string, string>();
    const store = (key: string) => ({ read: async () => m.get(key) ?? null, write: async (v: string | null) => void (v === null ? m.delete(key) : m.set(key, v)) });
    return { m, attempts: store("zaviv.attempts"), purchases: store("zaviv.owed.purchases") };
  }
  const lastingKeeper = (s: ReturnType<typeof pageState>, owner?: Owner) => {
    let n = 0;
    const k = new IdempotencyKeeper(() => `k-${++n}`, { moves: 0, other: 0 }, s.attempts, s.purchases);
    k.lasting = (t) => t.startsWith("sale");
    k.ownerFor = (_t, body) => owner && { ...owner, shift: (body as { shift_id: string }).shift_id };
    return k;
  };
  const malika: Owner = { user: "u-2", name: "Malika", shop: "device-1" };

  it("keeps each purchase with its cashier, shift and shop under its own key, which the end of a session leaves as it is", async () => {
    const s = pageState();
    const k = lastingKeeper(s, malika);
    await k.ready();
    k.keyFor({ shift_id: "s-1", n: 1 }, "sale:p-1", "Non ×1");
    k.keyFor({ phone: "+998 90" }, "phone-order");
    await k.kept();
    expect(JSON.parse(s.m.get("zaviv.owed.purchases")!)).toEqual([
      ["sale:p-1", { key: "k-1", reused: false, movesWhenSent: -1, sent: [{ text: '{"shift_id":"s-1","n":1}', shownAs: "Non ×1" }], owner: { ...malika, shift: "s-1" } }],
    ]);
    expect(JSON.parse(s.m.get("zaviv.attempts")!).map(([t]: [string]) => t)).toEqual(["phone-order"]);
    k.clear();
    await k.kept();
    expect(s.m.has("zaviv.attempts")).toBe(false);
    const after = lastingKeeper(s);
    await after.ready();
    expect(after.attempt("sale:p-1")).toMatchObject({ key: "k-1", owner: { ...malika, shift: "s-1" } });
    after.forget("sale:p-1");
    await after.kept();
    expect([...s.m.keys()]).toEqual([]);
  });

  it.each([
    ["kept among the attempts by an earlier version", "zaviv.attempts"],
    ["already in its own place", "zaviv.owed.purchases"],
  ])("a purchase %s is read, moved to its own key with its answer kept, and the session's attempts stay where they were", async (_what, where) => {
    const s = pageState();
    const sale = ["sale:p-1", { key: "k-9", reused: false, movesWhenSent: -1, fresh: true, sent: [{ text: '{"shift_id":"s-1"}', shownAs: "Non ×1" }] }];
    const order = ["phone-order", { key: "k-8", reused: false, movesWhenSent: -1, sent: [{ text: '{"phone":"+998 90"}' }] }];
    s.m.set(where, JSON.stringify(where === "zaviv.attempts" ? [order, sale] : [sale]));
    if (where !== "zaviv.attempts") s.m.set("zaviv.attempts", JSON.stringify([order]));
    const k = lastingKeeper(s);
    await k.ready();
    await k.kept();
    expect(k.attempt("sale:p-1")).toMatchObject({ key: "k-9", fresh: true });
    expect(k.attempt("sale:p-1")?.owner).toBeUndefined();
    expect(JSON.parse(s.m.get("zaviv.owed.purchases")!).map(([t]: [string]) => t)).toEqual(["sale:p-1"]);
    expect(JSON.parse(s.m.get("zaviv.attempts")!).map(([t]: [string]) => t)).toEqual(["phone-order"]);
    // Taken by its cashier: kept with them from then on.
    k.own("sale:p-1", { ...malika, shift: "s-1" });
    k.own("sale:p-1", { user: "u-3", name: "Bobur", shop: "device-1" });
    await k.kept();
    expect(JSON.parse(s.m.get("zaviv.owed.purchases")!)[0][1].owner).toEqual({ ...malika, shift: "s-1" });
  });

  it.each([
    ["no user", { name: "Malika", shop: "device-1" }],
    ["a shop that is not text", { user: "u-2", name: "Malika", shop: 7 }],
    ["a name that is not text", { user: "u-2", name: null, shop: "device-1" }],
  ])("an owner that does not fit (%s) is no owner: the purchase stays kept for the cashier of its shift", async (_what, owner) => {
    const s = pageState();
    s.m.set("zaviv.owed.purchases", JSON.stringify([["sale:p-1", { key: "k-9", reused: false, movesWhenSent: -1, sent: [{ text: "{}" }], owner }]]));
    const k = lastingKeeper(s);
    await k.ready();
    expect(k.attempt("sale:p-1")).toMatchObject({ key: "k-9" });
    expect(k.attempt("sale:p-1")?.owner).toBeUndefined();
  });
});
