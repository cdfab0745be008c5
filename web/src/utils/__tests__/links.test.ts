import { describe, expect, it } from "vitest";
import { mapHref, telHref } from "../links";

describe("links that leave the page", () => {
  it.each([
    ["+998 (90) 123-45-67", "tel:+998901234567"],
    ["90 123 45 67", "tel:901234567"],
    ["+998901234567,javascript:alert(1)", "tel:+9989012345671"],
    ["  ", null],
    ["+", null],
    [null, null],
  ])("phone %j dials %j", (phone, want) => {
    expect(telHref(phone)).toBe(want);
  });

  it.each([
    ["Chilonzor 9, 12-uy", "https://www.google.com/maps/search/?api=1&query=Chilonzor%209%2C%2012-uy"],
    ["a&b=c#d /../?x", "https://www.google.com/maps/search/?api=1&query=a%26b%3Dc%23d%20%2F..%2F%3Fx"],
    ["  Yunusobod  ", "https://www.google.com/maps/search/?api=1&query=Yunusobod"],
    ["   ", null],
  ])("address %j searches %j", (address, want) => {
    expect(mapHref(address)).toBe(want);
  });
});
