import { describe, expect, it } from "vitest";
import { paymentList, totalPlaceholder, type PayMethod } from "../payment";

describe("payment list", () => {
  it.each<[string, PayMethod, number, string, string, ReturnType<typeof paymentList>]>([
    ["empty tendered pays the total with no change", "cash", 2_350_000, "", "", {
      payments: [{ method: "cash", amount: 2_350_000, tendered_amount: 2_350_000 }],
      hint: { kind: "change", amount: 0 },
    }],
    ["tendered above the total gives change", "cash", 2_350_000, "30 000", "", {
      payments: [{ method: "cash", amount: 2_350_000, tendered_amount: 3_000_000 }],
      hint: { kind: "change", amount: 650_000 },
    }],
    ["tendered with tiyin", "cash", 150, "1,50", "", {
      payments: [{ method: "cash", amount: 150, tendered_amount: 150 }],
      hint: { kind: "change", amount: 0 },
    }],
    ["tendered below the total", "cash", 2_350_000, "23000", "", { payments: null, hint: { kind: "tooLittle" } }],
    ["tendered that does not parse", "cash", 2_350_000, "abc", "", { payments: null, hint: { kind: "tooLittle" } }],
    ["a barcode's digits as the cash tendered", "cash", 2_350_000, "4780000000011", "", { payments: null, hint: { kind: "tooMuch" } }],
    ["an EAN-8 against a small total", "cash", 100_000, "47800014", "", { payments: null, hint: { kind: "tooMuch" } }],
    ["a 200 000 note for a 1 000 so'm loaf", "cash", 100_000, "200 000", "", {
      payments: [{ method: "cash", amount: 100_000, tendered_amount: 20_000_000 }],
      hint: { kind: "change", amount: 19_900_000 },
    }],
    ["11 000 000 so'm for a 1 000 so'm loaf", "cash", 100_000, "11 000 000", "", {
      payments: null, hint: { kind: "tooMuch" },
    }],
    ["ten million so'm of change, just within", "cash", 100_000, "10 001 000", "", {
      payments: [{ method: "cash", amount: 100_000, tendered_amount: 1_000_100_000 }],
      hint: { kind: "change", amount: 1_000_000_000 },
    }],
    ["exactly 100 times a large total is still taken", "cash", 2_000_000_000, "2 000 000 000", "", {
      payments: [{ method: "cash", amount: 2_000_000_000, tendered_amount: 200_000_000_000 }],
      hint: { kind: "change", amount: 198_000_000_000 },
    }],
    ["card pays the total", "card", 500_000, "999", "", { payments: [{ method: "card", amount: 500_000 }], hint: null }],
    ["transfer pays the total", "transfer", 500_000, "", "", {
      payments: [{ method: "transfer", amount: 500_000 }],
      hint: { kind: "transfer" },
    }],
    ["split below the total", "split", 500_000, "", "2000", {
      payments: [{ method: "cash", amount: 200_000 }, { method: "card", amount: 300_000 }],
      hint: { kind: "fromCard", amount: 300_000 },
    }],
    ["split equal to the total is refused", "split", 500_000, "", "5000", { payments: null, hint: { kind: "split" } }],
    ["split of 0 is refused", "split", 500_000, "", "0", { payments: null, hint: { kind: "split" } }],
    ["split left empty is refused", "split", 500_000, "", "", { payments: null, hint: { kind: "split" } }],
    ["a total of 0 pays nothing, whatever the method", "split", 0, "", "", { payments: [], hint: null }],
    ["a total of 0 in cash", "cash", 0, "abc", "", { payments: [], hint: null }],
  ])("%s", (_name, method, total, tendered, cashPart, want) => {
    expect(paymentList(method, total, tendered, cashPart)).toEqual(want);
  });

  it("keys of a payment come in the order the server reads", () => {
    const [cash] = paymentList("cash", 100, "", "").payments ?? [];
    expect(Object.keys(cash)).toEqual(["method", "amount", "tendered_amount"]);
  });

  it.each([
    [2_350_000, "23500"],
    [150, "1.50"],
    [5, "0.05"],
  ])("placeholder of %i is %s", (total, want) => {
    expect(totalPlaceholder(total)).toBe(want);
  });
});
