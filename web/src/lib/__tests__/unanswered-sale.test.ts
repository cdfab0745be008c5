// @vitest-environment jsdom
// Whose a kept purchase is: only its own cashier's session at its own shop may complete it; anyone else
// is told that it waits; one kept without an owner is taken by the cashier whose open shift it names.
import { describe, expect, it } from "vitest";
import { pageKeeper } from "../api/idempotency";
import { keptSaleAttempts, letGoOfKept, newSaleTarget, tillCashier, tillShift, waitingSales } from "../unanswered-sale";

const malika = { user: "u-2", name: "Malika", shop: "device-1" };
const bobur = { user: "u-3", name: "Bobur", shop: "device-1" };
const loaf = { shift_id: "s-1", items: [{ variant_id: "v-non", qty: 1000, modifier_ids: [] }], payments: [{ method: "cash", amount: 500_000 }] };
const targets = (list: { target: string }[]) => list.map((k) => k.target);

describe("a kept purchase belongs to its cashier at its shop", () => {
  it.each([
    // [who is at the till after Malika's purchase is kept, whether it is theirs to complete]
    ["Malika again", malika, true],
    ["Bobur at the same till", bobur, false],
    ["Malika at another pairing", { ...malika, shop: "device-2" }, false],
    ["nobody signed in", null, false],
  ])("%s", async (_who, cashier, theirs) => {
    await pageKeeper.ready();
    tillCashier(malika);
    const target = newSaleTarget();
    pageKeeper.keyFor(loaf, target, "Non ×1");
    expect(pageKeeper.attempt(target)?.owner).toEqual({ ...malika, shift: "s-1" });
    tillCashier(cashier);
    expect(targets(keptSaleAttempts())).toEqual(theirs ? [target] : []);
    expect(targets(waitingSales())).toEqual(theirs ? [] : [target]);
    await letGoOfKept();
    expect(pageKeeper.targets()).toEqual([]);
  });

  it("one kept with no owner (an earlier version's) is taken by the cashier whose open shift it names, and only by them", async () => {
    await pageKeeper.ready();
    tillCashier(null);
    const target = newSaleTarget();
    pageKeeper.keyFor(loaf, target, "Non ×1");
    expect(pageKeeper.attempt(target)?.owner).toBeUndefined();
    tillCashier(bobur);
    tillShift("s-7");
    expect(targets(keptSaleAttempts())).toEqual([]);
    tillCashier(malika);
    tillShift("s-1");
    expect(targets(keptSaleAttempts())).toEqual([target]);
    expect(pageKeeper.attempt(target)?.owner).toEqual({ ...malika, shift: "s-1" });
    tillCashier(bobur);
    tillShift("s-1");
    expect(targets(keptSaleAttempts())).toEqual([]);
    await letGoOfKept();
  });
});
