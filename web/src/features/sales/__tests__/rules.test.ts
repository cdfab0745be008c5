import { describe, expect, it } from "vitest";
import { canReturn, checkReturn, firstRefundMethod, historyEvents, numberFilter, refundMethods, safeLink } from "../rules";
import type { Order } from "../types";

describe("the receipt number filter", () => {
  it.each([
    ["2008", 2008],
    ["  2008 ", 2008],
    ["0", undefined],
    ["000", undefined],
    ["20a8", undefined],
    ["-5", undefined],
    ["12.5", undefined],
    ["", undefined],
    ["99999999999999999999", undefined],
  ])("%j sends %j", (text, expected) => {
    expect(numberFilter(text)).toBe(expected);
  });
});

const order = (over: Partial<Order> = {}): Order => ({
  id: "o-1",
  status: "completed",
  items: [
    { id: "i-1", product_name: "Non", qty: 3000, returned_qty: 2000, unit: "pcs" },
    { id: "i-2", product_name: "Go'sht", qty: 2000, returned_qty: 0, unit: "kg" },
  ],
  payments: [{ method: "cash", amount: 100 }, { method: "card", amount: 50 }, { method: "cash", amount: 10 }],
  ...over,
});

describe("the return button", () => {
  const all = ["returns.create"];
  it.each([
    ["a completed order with something left", all, order(), true],
    ["without the permission", ["orders.read"], order(), false],
    ["a cancelled order", all, order({ status: "cancelled" }), false],
    ["every line fully returned", all, order({ items: [{ id: "i", qty: 1000, returned_qty: 1000 }] }), false],
    ["an order without lines", all, order({ items: null }), false],
  ])("%s", (_name, perms, o, shown) => {
    expect(canReturn(perms, o)).toBe(shown);
  });
});

describe("return validation and body", () => {
  const form = (qty: Record<string, string>, over = {}) => ({ qty, method: "cash", restock: true, reason: " sifat ", ...over });
  it.each([
    ["1 of the 1 piece left", { "i-1": "1" }, {}, true],
    ["1.5 pieces is more than is left", { "i-1": "1.5" }, { "i-1": "tooMuch" }, false],
    ["2 pieces is more than is left", { "i-1": "2" }, { "i-1": "tooMuch" }, false],
    ["seven digits are more than any line holds", { "i-2": "1000000" }, { "i-2": "tooMuch" }, false],
    ["0,5 kg of a weighed line", { "i-2": "0,5" }, {}, true],
    ["a text that is no quantity", { "i-2": "abc" }, { "i-2": "invalid" }, false],
    ["zero is no quantity", { "i-2": "0" }, { "i-2": "invalid" }, false],
    ["only empty fields take no part", { "i-1": " ", "i-2": "" }, {}, false],
    ["one bad row blocks the good one", { "i-1": "1", "i-2": "x" }, { "i-2": "invalid" }, false],
  ])("%s", (_name, qty, problems, ready) => {
    const c = checkReturn(order(), form(qty));
    expect(c.problems).toEqual(problems);
    expect(c.invalid).toEqual(Object.keys(problems));
    expect(c.ready).toBe(ready);
  });

  it("sends the trimmed reason, the method and one item per row with the disposition", () => {
    expect(checkReturn(order(), form({ "i-1": "1", "i-2": "0,5" }, { method: "card", restock: false })).body).toEqual({
      refund_method: "card",
      reason: "sifat",
      items: [
        { order_item_id: "i-1", qty: 1000, disposition: "write_off" },
        { order_item_id: "i-2", qty: 500, disposition: "write_off" },
      ],
    });
  });

  it.each([
    ["good quantities and a blank reason", { "i-1": "1" }, "   ", false, true],
    ["a reason", { "i-1": "1" }, "sifat", true, false],
    ["nothing to return yet: the quantities come first", {}, "", false, false],
    ["a refused quantity: its own message comes first", { "i-1": "5" }, "", false, false],
  ])("needs a reason: %s", (_name, qty, reason, ready, reasonMissing) => {
    const c = checkReturn(order(), form(qty, { reason }));
    expect([c.ready, c.reasonMissing]).toEqual([ready, reasonMissing]);
  });

  it("offers each payment method once, the first chosen, and cash without payments", () => {
    expect(refundMethods(order())).toEqual(["cash", "card"]);
    expect(firstRefundMethod(order({ payments: [{ method: "card" }] }))).toBe("card");
    expect(refundMethods(order({ payments: [] }))).toEqual([]);
    expect(firstRefundMethod(order({ payments: undefined }))).toBe("cash");
  });
});

describe("the order's other pieces", () => {
  it.each([
    ["https://ofd.soliq.uz/check?t=1", "https://ofd.soliq.uz/check?t=1"],
    ["http://example.uz/a", "http://example.uz/a"],
    ["javascript:alert(1)", null],
    ["data:text/html,x", null],
    ["ofd.soliq.uz/check", null],
    [null, null],
  ])("the fiscal address %j links to %j", (url, href) => {
    expect(safeLink(url)).toBe(href);
  });

  it("leaves the payment status going to unpaid out of the history", () => {
    const events = [
      { field: "payment_status", to_value: "unpaid" },
      { field: "status", to_value: "confirmed" },
      { field: "payment_status", to_value: "paid" },
    ];
    expect(historyEvents(order({ events })).map((e) => e.to_value)).toEqual(["confirmed", "paid"]);
  });
});
