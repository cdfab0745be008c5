import { describe, expect, it } from "vitest";
import {
  canSave, digitsOnly, newProductForm, priceRange, productBody, productForm, somText, withKind, withUnit, type ProductForm,
} from "../form";
import type { Product } from "../types";

const product: Product = {
  id: "p-1", name: "Suv", description: "", category_id: null, kind: "goods", unit: "l", allow_fractional: true,
  track_stock: true, is_active: true, vat_bp: 1200, modifier_group_ids: ["g-1"],
  variants: [
    { id: "v-1", name: "0,5 l", sku: "S-05", barcode: "478", price_amount: 150_050, cost_amount: null, is_active: true, spic_code: "10101001001000000", package_code: "12" },
    { id: "v-old", name: "Eski", sku: null, barcode: null, price_amount: 1, cost_amount: 1, is_active: false, spic_code: null, package_code: null },
    { id: "v-2", name: "1,5 l", sku: null, barcode: null, price_amount: 600_000, cost_amount: 450_000, is_active: true, spic_code: null, package_code: null },
  ],
};

const variant = (over: Partial<ProductForm["variants"][number]>) => ({ ...newProductForm().variants[0], ...over });
const form = (over: Partial<ProductForm> = {}, v: Partial<ProductForm["variants"][number]> = { price: "5000" }): ProductForm => ({
  ...newProductForm(), name: "Non", ...over, variants: [variant(v)],
});

describe("the product form", () => {
  it("holds only the active variants, amounts as plain so'm texts and null codes as empty", () => {
    const f = productForm(product);
    expect(f.category).toBe("none");
    expect(f.variants.map((v) => [v.id, v.price, v.cost, v.sku, v.spic, v.pkg])).toEqual([
      ["v-1", "1500.5", "", "S-05", "10101001001000000", "12"],
      ["v-2", "6000", "4500", "", "", ""],
    ]);
  });

  it.each([
    [150_050, "1500.5"],
    [150_005, "1500.05"],
    [100, "1"],
    [0, "0"],
    [null, ""],
  ])("%j tiyin is written %j", (tiyin, text) => {
    expect(somText(tiyin)).toBe(text);
  });

  it.each([
    ["12 500,50 saves as 1,250,050 tiyin", { price: "12 500,50" }, true, { price_amount: 1_250_050, cost_amount: null }],
    ["an empty cost saves null", { price: "100", cost: "  " }, true, { price_amount: 10_000, cost_amount: null }],
    ["a cost saves its amount", { price: "100", cost: "75,5" }, true, { price_amount: 10_000, cost_amount: 7_550 }],
    ["an empty price blocks saving", { price: "" }, false, { price_amount: 0 }],
    ["a cost with letters blocks saving", { price: "100", cost: "12a" }, false, {}],
    ["a 16-digit MXIK blocks saving", { price: "100", spic: "1010100100100000" }, false, {}],
    ["a 17-digit MXIK saves", { price: "100", spic: "10101001001000000" }, true, { spic_code: "10101001001000000" }],
    ["a package code of 21 digits blocks saving", { price: "100", pkg: "1".repeat(21) }, false, {}],
  ])("%s", (_name, v, saves, sent) => {
    const f = form({}, v);
    expect(canSave(f)).toBe(saves);
    expect(productBody(f).variants[0]).toMatchObject(sent);
  });

  it("needs a name and a variant", () => {
    expect(canSave(form({ name: "  " }))).toBe(false);
    // A pasted name longer than the field holds is refused with its length, never cut.
    expect(canSave(form({ name: "n".repeat(200) }))).toBe(true);
    expect(canSave(form({ name: "n".repeat(2000) }))).toBe(false);
    expect(canSave({ ...form(), variants: [] })).toBe(false);
  });

  it("keeps only the digits of a code, cut to its length", () => {
    expect(digitsOnly("10a1-01 001001000000999", 17)).toBe("10101001001000000");
  });

  it("sends a service without stock tracking whatever the box said", () => {
    expect(productBody(form({ kind: "service", track_stock: true })).track_stock).toBe(false);
    expect(productBody(form({ kind: "prepared", track_stock: true })).track_stock).toBe(true);
  });

  it.each([
    ["service", false],
    ["prepared", false],
    ["goods", true],
  ])("choosing the kind %s sets stock tracking to %s", (kind, track) => {
    expect(withKind(form({ track_stock: !track }), kind).track_stock).toBe(track);
  });

  it.each([
    ["kg", true],
    ["l", true],
    ["m", true],
    ["pcs", false],
    ["portion", false],
  ])("choosing the unit %s sets fractions to %s", (unit, fractional) => {
    expect(withUnit(form({ allow_fractional: !fractional }), unit).allow_fractional).toBe(fractional);
  });

  it("sends the whole product with only its active variants, codes kept and ids for existing ones", () => {
    const f = productForm(product);
    f.variants.push(variant({ name: " 1 l ", price: "4000", sku: " S-1 " }));
    expect(productBody({ ...f, name: "  Suv  " })).toEqual({
      name: "Suv", description: "", category_id: null, kind: "goods", unit: "l", allow_fractional: true, track_stock: true,
      is_active: true, vat_bp: 1200, modifier_group_ids: ["g-1"],
      variants: [
        { id: "v-1", name: "0,5 l", sku: "S-05", barcode: "478", spic_code: "10101001001000000", package_code: "12", price_amount: 150_050, cost_amount: null, is_active: true },
        { id: "v-2", name: "1,5 l", sku: null, barcode: null, spic_code: null, package_code: null, price_amount: 600_000, cost_amount: 450_000, is_active: true },
        { name: "1 l", sku: "S-1", barcode: null, spic_code: null, package_code: null, price_amount: 400_000, cost_amount: null, is_active: true },
      ],
    });
  });
});

describe("the list's price", () => {
  it.each([
    ["one price", [{ id: "a", price_amount: 500_000 }, { id: "b", price_amount: 500_000 }], [500_000, 500_000]],
    ["lowest and highest", [{ id: "a", price_amount: 750_000 }, { id: "b", price_amount: 500_000 }], [500_000, 750_000]],
    ["inactive ones left out", [{ id: "a", price_amount: 1, is_active: false }, { id: "b", price_amount: 500_000 }], [500_000, 500_000]],
    ["no active variant", [{ id: "a", price_amount: 1, is_active: false }], null],
    ["no variants at all", undefined, null],
  ])("%s", (_name, variants, range) => {
    expect(priceRange({ variants })).toEqual(range);
  });
});
