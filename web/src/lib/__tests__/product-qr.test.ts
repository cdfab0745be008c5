import { describe, expect, it } from "vitest";
import { eanCheckDigit, generateStoreCode } from "../product-qr";

describe("in-store codes", () => {
  it.each([
    ["400638133393", 1],
    ["590123412345", 7],
    ["460000000000", 8],
    ["000000000000", 0],
  ])("check digit of %s is %i", (digits, want) => {
    expect(eanCheckDigit(digits)).toBe(want);
  });

  it.each(["12345678901", "1234567890123", "12345678901a", ""])("%j is refused", (bad) => {
    expect(() => eanCheckDigit(bad)).toThrow("need 12 digits");
  });

  it("a generated code has 13 digits, starts with 2 and passes the check", () => {
    for (let i = 0; i < 200; i++) {
      const code = generateStoreCode();
      expect(code).toMatch(/^2[0-9]{12}$/);
      expect(eanCheckDigit(code.slice(0, 12))).toBe(Number(code[12]));
    }
    // Bytes of 250 and above are skipped, so every digit is equally likely.
    const fixed = generateStoreCode((n) => new Uint8Array(n).fill(255).map((v, i) => (i % 2 ? v : 13)));
    expect(fixed.slice(0, 12)).toBe("233333333333");
  });
});
