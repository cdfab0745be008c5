import { describe, expect, it } from "vitest";
import type { CartLine } from "@/lib/cart";
import type { Branch } from "@/lib/session-types";
import { parseMoney, somPlain } from "@/utils/money";
import { canSubmit, newOrderBody, orderTotals, startFeeText, startType, typesOffered, type NewOrderForm } from "../new-order";

const line = (over: Partial<CartLine> = {}): CartLine => ({
  key: "v-1|", productId: "p-1", productName: "Osh", variantId: "v-1", variantName: "", unit: "portion",
  fractional: false, trackStock: true, available: 9000, unitPrice: 3_500_000, qty: 2000, modifierIds: [], modifierNames: [],
  ...over,
});

const branch = (over: Partial<Branch> = {}): Branch => ({
  id: "b-1", name: "Markaz", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: true,
  pickup_enabled: true, default_delivery_fee_amount: 1_500_050, ...over,
});

const form = (over: Partial<NewOrderForm> = {}): NewOrderForm => ({
  branchId: "b-1", type: "pickup", phone: "90 123 45 67", name: "  Aziza ", address: "", feeText: "15000",
  when: "", note: " ", cart: [line()], ...over,
});

describe("the phone order's types", () => {
  it.each([
    ["both", branch(), ["pickup", "delivery"], "pickup"],
    ["only delivery", branch({ pickup_enabled: false }), ["delivery"], "delivery"],
    ["only pickup", branch({ delivery_enabled: false }), ["pickup"], "pickup"],
    ["neither", branch({ pickup_enabled: false, delivery_enabled: false }), [], "pickup"],
    ["no branch", undefined, [], "pickup"],
  ])("%s", (_n, b, offered, start) => {
    expect(typesOffered(b)).toEqual(offered);
    expect(startType(b)).toBe(start);
  });

  it("the fee starts as the branch's default in so'm, which reads back to the same tiyin", () => {
    expect(startFeeText(branch())).toBe("15000.5");
    expect(parseMoney(startFeeText(branch()))).toBe(1_500_050);
    expect(startFeeText(undefined)).toBe("0");
    expect([somPlain(0), somPlain(100), somPlain(1_000_007), somPlain(-5)]).toEqual(["0", "1", "10000.07", "0"]);
  });
});

describe("when the order may be sent", () => {
  const both = ["pickup", "delivery"] as const;
  it.each([
    ["pickup with 7 digits", form({ phone: "123 45 67" }), both, false, true],
    ["pickup with 6 digits", form({ phone: "12 34 56" }), both, false, false],
    ["an empty cart", form({ cart: [] }), both, false, false],
    ["while sending", form(), both, true, false],
    ["delivery with a 5-letter address", form({ type: "delivery", address: " Uy 12 " }), both, false, true],
    ["delivery with a 4-letter address", form({ type: "delivery", address: " Uy1  " }), both, false, false],
    ["a fee that does not parse", form({ feeText: "15 000,555" }), both, false, false],
    ["a type the branch does not offer", form({ type: "pickup" }), ["delivery"] as const, false, false],
    ["a branch with neither type", form(), [] as const, false, false],
  ])("%s", (_n, f, offered, sending, want) => {
    expect(canSubmit(f, offered, sending)).toBe(want);
  });
});

describe("the phone order's body", () => {
  it("a delivery at 18:30 in a shop at UTC+5 is scheduled for 13:30Z, keys in the server's order", () => {
    const body = newOrderBody(
      form({
        type: "delivery", address: "  Chilonzor 9 ", feeText: "15 000,5", when: "2026-12-14T18:30", note: " eshik oldida ",
        cart: [line(), line({ key: "v-2|m-1", variantId: "v-2", qty: 1500, modifierIds: ["m-1"] })],
      }),
      "Asia/Tashkent",
    );
    expect(Object.keys(body)).toEqual([
      "branch_id", "fulfillment_type", "customer_phone", "customer_name", "delivery_address", "delivery_fee_amount",
      "scheduled_for", "note", "items",
    ]);
    expect(body).toEqual({
      branch_id: "b-1", fulfillment_type: "delivery", customer_phone: "90 123 45 67", customer_name: "Aziza",
      delivery_address: "Chilonzor 9", delivery_fee_amount: 1_500_050, scheduled_for: "2026-12-14T13:30:00.000Z",
      note: "eshik oldida",
      items: [
        { variant_id: "v-1", qty: 2000, modifier_ids: [] },
        { variant_id: "v-2", qty: 1500, modifier_ids: ["m-1"] },
      ],
    });
  });

  it.each([
    ["18:30 at UTC+5 the day before a month's end", "2026-11-30T18:30", "Asia/Tashkent", "2026-11-30T13:30:00.000Z"],
    ["00:15 at UTC+5 falls on the day before in UTC", "2026-12-15T00:15", "Asia/Tashkent", "2026-12-14T19:15:00.000Z"],
    ["18:30 at UTC-5", "2026-12-14T18:30", "America/New_York", "2026-12-14T23:30:00.000Z"],
  ])("%s", (_n, when, zone, want) => {
    expect(newOrderBody(form({ when }), zone).scheduled_for).toBe(want);
  });

  it("a pickup sends neither address nor fee, and no time when none was chosen", () => {
    const body = newOrderBody(form({ address: "ignored", feeText: "9" }), "Asia/Tashkent");
    expect(Object.keys(body)).toEqual(["branch_id", "fulfillment_type", "customer_phone", "customer_name", "note", "items"]);
  });

  it.each([
    ["pickup", "pickup", "15000", { subtotal: 7_000_000, fee: 0, total: 7_000_000 }],
    ["delivery", "delivery", "15000", { subtotal: 7_000_000, fee: 1_500_000, total: 8_500_000 }],
    ["delivery with a fee that does not parse", "delivery", "x", { subtotal: 7_000_000, fee: 0, total: 7_000_000 }],
  ] as const)("totals for %s", (_n, type, fee, want) => {
    expect(orderTotals([line()], type, fee)).toEqual(want);
  });
});
