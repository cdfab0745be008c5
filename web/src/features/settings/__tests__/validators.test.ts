import { describe, expect, it } from "vitest";
import {
  groupBody, groupValid, holdValid, seatsValid, serviceBp, serviceText, somText, type GroupForm,
} from "../validators";
import { branchBody, branchForm, branchFormValid } from "../branch-form";
import type { Branch } from "@/lib/session";

describe("the service charge", () => {
  it.each([
    [1250, "12,5"], [1000, "10"], [1234, "12,34"], [5, "0,05"], [0, "0"], [null, "0"],
  ])("%s basis points read %s", (bp, text) => {
    expect(serviceText(bp)).toBe(text);
  });

  it.each([
    ["12,5", 1250], ["12.5", 1250], ["12,05", 1205], ["0,29", 29], ["50", 5000], ["7", 700],
    ["12.345", null], ["51", null], ["50,01", null], ["", null], ["1,", null], ["abc", null], ["100", null],
  ])("%j gives %s", (text, bp) => {
    expect(serviceBp(text)).toBe(bp);
  });
});

describe("field rules", () => {
  it.each([
    ["10", true], ["1440", true], ["60", true], ["5", false], ["9", false], ["1441", false], ["2000", false],
    ["00010", false], ["", false], ["6o", false],
  ])("hold %j valid: %s", (text, ok) => {
    expect(holdValid(text)).toBe(ok);
  });

  it.each([
    ["1", true], ["4", true], ["50", true], ["0", false], ["51", false], ["4a", false], ["", false], ["100", false],
  ])("seats %j valid: %s", (text, ok) => {
    expect(seatsValid(text)).toBe(ok);
  });

  it.each([
    [1_500_000, "15000"], [1_550, "15.5"], [1_505, "15.05"], [0, "0"], [undefined, "0"],
  ])("%s tiyin as so'm text %s", (tiyin, text) => {
    expect(somText(tiyin)).toBe(text);
  });
});

describe("modifier groups", () => {
  const g = (over: Partial<GroupForm>): GroupForm => ({ name: "Garnir", min: "0", max: "1", options: [{ name: "Guruch", price: "0" }], ...over });
  it.each([
    ["a plain group", g({}), true],
    ["without options", g({ options: [] }), true],
    ["empty min and max read as 0, so max fails", g({ min: "", max: "" }), false],
    ["max 20", g({ max: "20" }), true],
    ["max 21", g({ max: "21" }), false],
    ["min above max", g({ min: "3", max: "2" }), false],
    ["a fraction", g({ max: "1.5" }), false],
    ["a negative min", g({ min: "-1" }), false],
    ["a blank name", g({ name: " " }), false],
    ["an option without a name", g({ options: [{ name: " ", price: "0" }] }), false],
    ["an option with a refused price", g({ options: [{ name: "Qazi", price: "12a" }] }), false],
  ])("%s: %s", (_n, form, ok) => {
    expect(groupValid(form)).toBe(ok);
  });

  it("sends the options with their ids, prices in tiyin and as active", () => {
    expect(groupBody(g({ name: " Garnir ", min: "1", max: "2", options: [{ id: "m-1", name: " Qazi ", price: "5 000" }, { name: "Guruch", price: "2,5" }] }))).toEqual({
      name: "Garnir", min_select: 1, max_select: 2,
      modifiers: [
        { id: "m-1", name: "Qazi", price_delta_amount: 500_000, is_active: true },
        { name: "Guruch", price_delta_amount: 250, is_active: true },
      ],
    });
  });
});

describe("the branch card", () => {
  const branch: Branch = {
    id: "b-1", code: "MRK", name: "Markaz", phone: null, address: "Amir Temur 1", is_active: true,
    pos_enabled: true, dine_in_enabled: false, kitchen_enabled: false, pickup_enabled: true, delivery_enabled: false,
    allow_negative_stock: false, receipt_header: "Xush kelibsiz", receipt_footer: "", service_charge_bp: 1250,
    default_delivery_fee_amount: 1_500_000, pickup_hold_minutes: 60,
  };

  it("starts without a phone placeholder and sends back what it edits only", () => {
    const f = branchForm(branch);
    expect(f.phone).toBe("");
    expect(f.service).toBe("12,5");
    expect(branchBody(f, f, ["restaurant", "delivery"])).toEqual({
      name: "Markaz", phone: "", address: "Amir Temur 1", pos_enabled: true, dine_in_enabled: false, kitchen_enabled: false,
      pickup_enabled: true, delivery_enabled: false, allow_negative_stock: false, receipt_header: "Xush kelibsiz",
      receipt_footer: "", service_charge_bp: 1250, default_delivery_fee_amount: 1_500_000, pickup_hold_minutes: 60,
    });
  });

  it("leaves out the flags that show off only because their module is off, unless switched", () => {
    const f = branchForm(branch);
    const body = branchBody(f, f, []);
    expect(Object.keys(body)).not.toContain("dine_in_enabled");
    expect(Object.keys(body)).not.toContain("kitchen_enabled");
    expect(Object.keys(body)).not.toContain("delivery_enabled");
    expect(branchBody({ ...f, delivery_enabled: true }, f, [])).toMatchObject({ delivery_enabled: true });
  });

  it.each([
    ["12.345", "60"], ["51", "60"], ["12,5", "5"], ["12,5", "2000"],
  ])("service %j with hold %j blocks saving, shown or not", (service, hold) => {
    const f = { ...branchForm(branch), dine_in_enabled: false, pickup_enabled: false, service, hold };
    expect(branchFormValid(f)).toBe(false);
  });

  it("accepts the bounds", () => {
    expect(branchFormValid({ ...branchForm(branch), hold: "10" })).toBe(true);
    expect(branchFormValid({ ...branchForm(branch), hold: "1440" })).toBe(true);
  });
});
