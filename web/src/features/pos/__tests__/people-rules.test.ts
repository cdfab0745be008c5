import { describe, expect, it } from "vitest";
import { somPlain } from "@/utils/money";
import { listedCustomers, newCustomerStart, settlementCheck } from "../people-rules";

describe("the courier cash amount", () => {
  it("a balance of 1 500 050 tiyin fills 15000.5, read back as the whole balance with no remainder", () => {
    const text = somPlain(1_500_050);
    expect(text).toBe("15000.5");
    expect(settlementCheck(text, 1_500_050)).toEqual({ amount: 1_500_050, invalid: false, remainder: null, canSend: true });
  });

  it.each([
    ["part of it", "10 000", 1_500_050, { amount: 1_000_000, invalid: false, remainder: 500_050, canSend: true }],
    ["above the balance", "15000,51", 1_500_050, { amount: 1_500_051, invalid: true, remainder: null, canSend: false }],
    ["zero", "0", 1_500_050, { amount: 0, invalid: false, remainder: 1_500_050, canSend: false }],
    ["not a number", "15 000 so'm", 1_500_050, { amount: null, invalid: true, remainder: null, canSend: false }],
    ["an empty field", "", 1_500_050, { amount: null, invalid: true, remainder: null, canSend: false }],
  ])("%s", (_n, text, balance, want) => {
    expect(settlementCheck(text, balance)).toEqual(want);
  });
});

describe("the new customer's first fields", () => {
  it.each([
    ["+998 90", { name: "", phone: "+998 90" }],
    ["(90) 123-45-67", { name: "", phone: "+998 90 123 45 67" }],
    ["  Aziza  ", { name: "Aziza", phone: "" }],
    ["Aziza 90", { name: "Aziza 90", phone: "" }],
    ["   ", { name: "", phone: "" }],
  ])("%j", (search, want) => {
    expect(newCustomerStart(search)).toEqual(want);
  });

  it.each([
    ["a 155-character search", "Aziza ".repeat(26).slice(0, 155), "Aziza ".repeat(20)],
    ["exactly 120 characters", "x".repeat(120), "x".repeat(120)],
    ["a pair of UTF-16 units is never split at the limit", "x".repeat(119) + "😀z", "x".repeat(119)],
  ])("the name holds at most 120 characters: %s", (_n, search, name) => {
    const start = newCustomerStart(search);
    expect(start).toEqual({ name: name.trimEnd(), phone: "" });
    expect(start.name.length).toBeLessThanOrEqual(120);
  });

  it("inactive customers or ones without the flag are not listed", () => {
    const found = [{ id: "a", is_active: true }, { id: "b", is_active: false }, { id: "c" }];
    expect(listedCustomers(found).map((c) => c.id)).toEqual(["a"]);
    expect(listedCustomers(undefined)).toEqual([]);
  });
});
