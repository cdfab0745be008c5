// @vitest-environment jsdom
// A purchase booked with nobody watching is asked about until the cashier answers: what an earlier run left owed
// is taken in as questions before the cashier's going on from its receipt can forget it.
import { beforeEach, describe, expect, it, vi } from "vitest";

const earlier = [
  { kind: "booked", run: "gone", receipt: { id: "rc-1", payload: { document_number: "A-1001", total_amount: 500_000 } },
    items: [{ variant_id: "v-non", qty: 1000, modifier_ids: [] }], shift: "s-1" },
  { kind: "offline", run: "gone", input: { client_sale_id: "off-1", expected_total_amount: 400_000, lines: [{ variant_id: "v-sut", qty: 2000 }], payments: [] } },
  // An earlier version's booking, kept with no goods: nothing to compare a cart with.
  { kind: "booked", run: "gone", receipt: { id: "rc-0", payload: {} } },
];
const asked = () => JSON.parse(localStorage.getItem("zaviv.owed.questions") ?? "[]") as { id: string }[];

beforeEach(() => {
  localStorage.clear();
  vi.resetModules();
});

describe("purchases asked about before a cart is paid", () => {
  it("takes in an earlier run's owed receipts, keeps them past the receipt seen, and lets go of each once answered", async () => {
    localStorage.setItem("zaviv.owed.receipts", JSON.stringify(earlier));
    const owed = await import("@/lib/owed");
    await owed.owedReceipts();
    expect(await owed.owedQuestions()).toEqual([
      { id: "rc-1", number: "A-1001", total: 500_000, items: earlier[0].items, before: true, shift: "s-1" },
      { id: "off-1", number: "", total: 400_000, items: [{ variant_id: "v-sut", qty: 2000, modifier_ids: [] }], before: true },
    ]);
    await owed.forgetReceipt("rc-1");
    await owed.forgetReceipt("off-1");
    expect(asked().map((q) => q.id)).toEqual(["rc-1", "off-1"]);
    await owed.questionAnswered("rc-1");
    await owed.forgetQuestionsOfShift("s-1");
    expect(asked().map((q) => q.id)).toEqual(["off-1"]);
    await owed.questionAnswered("off-1");
    expect(localStorage.getItem("zaviv.owed.questions")).toBeNull();
  });

  it("asks about this run's own receipts only as the till owes them (its screen shows them as they come)", async () => {
    const owed = await import("@/lib/owed");
    await owed.oweBookedReceipt({ id: "rc-2", payload: {} } as never, [{ variant_id: "v-non", qty: 1000, modifier_ids: [] }], { user: "u-1", name: "Malika", shop: "shop-1", shift: "s-1" });
    await owed.owedReceipts();
    expect(await owed.owedQuestions()).toEqual([]);
  });

  it("remembers a kept purchase answered about until its outcome is kept", async () => {
    const owed = await import("@/lib/owed");
    await owed.keptAnswered("k-1");
    expect(await owed.wasKeptAnswered("k-1")).toBe(true);
    vi.resetModules();
    const again = await import("@/lib/owed");
    expect(await again.wasKeptAnswered("k-1")).toBe(true);
    await again.forgetKeptAnswer("k-1");
    expect(await again.wasKeptAnswered("k-1")).toBe(false);
  });
});
