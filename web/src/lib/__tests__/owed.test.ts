// @vitest-environment jsdom
// What the till owes the screen, kept where it outlives a crash (outside the desktop shell, the page's own storage).
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  forgetReceipt,
  forgetRefusal,
  oweBookedReceipt,
  owedReceiptId,
  owedReceipts,
  owedRefusals,
  oweRefusal,
  registrationHere,
  whoseReceipt,
  whoseRefusal,
  type OwedReceipt,
  type OwedRefusal,
  type Whose,
} from "@/lib/owed";
import type { Receipt } from "@/lib/receipt";
import { tillCashier, tillShift } from "@/lib/unanswered-sale";

const receipt = (id: string) => ({ id, payload: { total_amount: 500_000 } }) as unknown as Receipt;
const kept = () => (JSON.parse(localStorage.getItem("zaviv.owed.receipts") ?? "[]") as { receipt: { id: string } }[]).map((o) => o.receipt.id);

describe("receipts owed to the screen and the printer", () => {
  it("owes a booking once, and never again in the page's life once its receipt was seen", async () => {
    await oweBookedReceipt(receipt("rc-1"));
    await oweBookedReceipt(receipt("rc-1"));
    expect((await owedReceipts()).map(owedReceiptId)).toEqual(["rc-1"]);
    await forgetReceipt("rc-1");
    // A kept attempt of the same sale, completed after the start showed its receipt, learns the booking again.
    await oweBookedReceipt(receipt("rc-1"));
    await oweBookedReceipt(receipt("rc-2"));
    expect((await owedReceipts()).map(owedReceiptId)).toEqual(["rc-2"]);
    expect(kept()).toEqual(["rc-2"]);
  });
});

// Who is at the till in each row: Malika (u-2) or Bobur (u-5) at shop 1, Malika at shop 2, or nobody; in shift s-1 or s-5.
const at = {
  malika: { user: "u-2", name: "Malika", shop: "shop-1", shift: "s-1" },
  bobur: { user: "u-5", name: "Bobur", shop: "shop-1", shift: "s-5" },
  malikaElsewhere: { user: "u-2", name: "Malika", shop: "shop-2", shift: "s-1" },
  nobody: null,
} as const;
const malikas = { user: "u-2", name: "Malika", shop: "shop-1", shift: "s-1" };
const booked = (over: Partial<Extract<OwedReceipt, { kind: "booked" }>> = {}, cashier: string | null = "Malika"): OwedReceipt => ({
  kind: "booked",
  receipt: { id: "rc-1", payload: { total_amount: 500_000, ...(cashier !== null ? { cashier_name: cashier } : {}) } } as unknown as Receipt,
  ...over,
});
const refusal = (over: Partial<OwedRefusal> = {}): OwedRefusal => ({
  key: "k:1", lines: "Non ×1", total: 500_000, body: { shift_id: "s-1" }, code: "shift_closed", status: 409, ...over,
});

describe("whose an owed thing is", () => {
  afterEach(() => {
    tillCashier(null);
    tillShift(null);
  });
  const sit = (who: keyof typeof at) => {
    const c = at[who];
    tillCashier(c ? { user: c.user, name: c.name, shop: c.shop } : null);
    tillShift(c ? c.shift : null);
  };
  // [what, who is at the till, theirs?, the name told to anyone else]
  const rows: [string, () => Whose, keyof typeof at, boolean, string][] = [
    ["Malika's receipt", () => whoseReceipt(booked({ owner: malikas })), "malika", true, "Malika"],
    ["Malika's receipt", () => whoseReceipt(booked({ owner: malikas })), "bobur", false, "Malika"],
    ["Malika's receipt", () => whoseReceipt(booked({ owner: malikas })), "malikaElsewhere", false, "Malika"],
    ["Malika's receipt", () => whoseReceipt(booked({ owner: malikas })), "nobody", false, "Malika"],
    ["Malika's refusal", () => whoseRefusal(refusal({ owner: malikas })), "malika", true, "Malika"],
    ["Malika's refusal", () => whoseRefusal(refusal({ owner: malikas })), "bobur", false, "Malika"],
    // An earlier version's, without an owner: a receipt is the cashier's it names...
    ["an ownerless receipt naming Malika", () => whoseReceipt(booked()), "malika", true, "Malika"],
    ["an ownerless receipt naming Malika", () => whoseReceipt(booked()), "bobur", false, "Malika"],
    ["an ownerless receipt naming nobody", () => whoseReceipt(booked({}, null)), "bobur", true, ""],
    ["an ownerless receipt naming nobody", () => whoseReceipt(booked({}, null)), "nobody", false, ""],
    // ...a refusal the cashier's whose open shift its sale names.
    ["an ownerless refusal of shift s-1", () => whoseRefusal(refusal()), "malika", true, ""],
    ["an ownerless refusal of shift s-1", () => whoseRefusal(refusal()), "bobur", false, ""],
    ["an ownerless refusal naming no shift", () => whoseRefusal(refusal({ body: {} })), "malika", false, ""],
  ];
  it.each(rows)("%s, with %s at the till", (_what, whose, who, mine, name) => {
    sit(who);
    expect(whose()).toEqual({ mine, name });
  });

  it.each([
    ["Malika's, at its shop, whoever is signed in there", { order_id: "o-1", owner: malikas }, "bobur", true],
    ["Malika's, at another shop", { order_id: "o-1", owner: malikas }, "malikaElsewhere", false],
    ["an earlier version's, at the shop the till is paired with", { order_id: "o-1" }, "malikaElsewhere", true],
    ["any, with nobody known at the till", { order_id: "o-1", owner: malikas }, "nobody", false],
  ] as const)("a registration is carried out here: %s", (_what, owed, who, here) => {
    sit(who);
    expect(registrationHere(owed)).toBe(here);
  });
});

describe("a kept list whose read failed", () => {
  it("is read again: what it kept is told, and the changes made meanwhile are made on it and kept", async () => {
    const refusal = (key: string) => ({ key, lines: `Non ×1 (${key})`, total: 500_000, body: {}, code: "shift_not_open", status: 409 });
    localStorage.setItem("zaviv.owed.refusals", JSON.stringify([refusal("a"), refusal("b")]));
    const real = Storage.prototype.getItem;
    const read = vi.spyOn(Storage.prototype, "getItem").mockImplementationOnce(() => {
      throw new Error("the store failed");
    });
    expect(await owedRefusals()).toEqual([]);
    // Meanwhile the till learns another refusal, and the cashier acts on one kept before.
    const acting = Promise.all([oweRefusal(refusal("c")), forgetRefusal("a")]);
    expect(localStorage.getItem("zaviv.owed.refusals")).toContain('"a"');
    read.mockImplementation(real);
    const keys = () => (JSON.parse(localStorage.getItem("zaviv.owed.refusals") ?? "[]") as { key: string }[]).map((r) => r.key);
    await vi.waitFor(() => expect(keys()).toEqual(["b", "c"]), { timeout: 5000 });
    await acting;
    expect((await owedRefusals()).map((r) => r.key)).toEqual(["b", "c"]);
    read.mockRestore();
  });
});
