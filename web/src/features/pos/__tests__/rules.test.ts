import { describe, expect, it } from "vitest";
import type { CatalogProduct } from "@/lib/catalog-types";
import { addToCart } from "@/lib/cart";
import { ApiError } from "@/lib/api/errors";
import { DesktopError } from "@/lib/desktop/errors";
import { addsAtOnce, buildCodeIndex, catalogFailure, findInIndex, needsDialog, oneUnit, tileInfo, visibleProducts } from "../rules";
import { saleBody } from "../sale-rules";

const bread: CatalogProduct = {
  id: "p-bread", name: "Non", category_id: "c-1", unit: "pcs", allow_fractional: false, track_stock: true,
  modifier_group_ids: [],
  variants: [{ id: "v-bread", name: "", price_amount: 500_000, barcode: "4780000000011", sku: "NON-1", available_qty: 3000 }],
};
const meat: CatalogProduct = {
  id: "p-meat", name: "Go'sht", category_id: "c-2", unit: "kg", allow_fractional: true, track_stock: true,
  variants: [
    { id: "v-beef", name: "Mol", price_amount: 12_000_000, barcode: "2000000000015", sku: null, available_qty: 0 },
    { id: "v-lamb", name: "Qo'y", price_amount: 14_000_000, barcode: "4780000000011", sku: "qoy", available_qty: -500 },
  ],
};
const tea: CatalogProduct = { id: "p-tea", name: "Choy non bilan", category_id: "c-1", unit: "portion", modifier_group_ids: ["g-1"], variants: [] };

describe("code index", () => {
  const index = buildCodeIndex([bread, meat, tea]);
  it.each([
    ["a barcode exactly", "2000000000015", "v-beef"],
    ["a shared barcode finds the later variant", "4780000000011", "v-lamb"],
    ["an SKU without regard to case", "non-1", "v-bread"],
    ["an SKU typed in capitals", "QOY", "v-lamb"],
  ])("%s", (_name, code, variant) => {
    expect(findInIndex(index, code)?.variant.id).toBe(variant);
  });
  it("a missing code is a miss", () => {
    expect(findInIndex(index, "0000")).toBeNull();
  });
});

describe("code index after the catalog is read again", () => {
  const stock = (p: CatalogProduct, i: number, qty: number): CatalogProduct => ({
    ...p,
    variants: p.variants!.map((v, k) => (k === i ? { ...v, available_qty: qty } : v)),
  });
  const list = [bread, meat, tea];
  const hits = (index: ReturnType<typeof buildCodeIndex>) =>
    [...index].map(([code, hit]) => [code, hit.product, hit.variant] as const).sort(([a], [b]) => (a < b ? -1 : 1));
  it.each([
    ["the later of two products sharing a barcode sold", [bread, stock(meat, 1, -1500), tea], true],
    ["the earlier of them sold: the shared code stays with the later", [stock(bread, 0, 2000), meat, tea], true],
    ["both sold", [stock(bread, 0, 2000), stock(meat, 0, 0), tea], false],
    ["a barcode changed", [bread, { ...meat, variants: [{ ...meat.variants![0], barcode: "2000000000022" }, meat.variants![1]] }, tea], false],
    ["a variant no longer priced", [bread, { ...meat, variants: [meat.variants![0], { ...meat.variants![1], price_amount: 1.5 }] }, tea], false],
    ["a product added", [bread, meat, tea, { ...bread, id: "p-bread-2" }], false],
    ["every product changed", [stock(bread, 0, 1), stock(meat, 0, 1), { ...tea }], false],
  ])("%s: the same hits as an index made anew, with the products as now read", (_name, now, takenOver) => {
    const before = buildCodeIndex(list);
    const renewed = buildCodeIndex(now, { list, value: before });
    expect(hits(renewed)).toEqual(hits(buildCodeIndex(now)));
    // A few products with their codes unchanged: the index is not made again for them.
    expect(renewed === before).toBe(takenOver);
    // The hit carries the current stock a line is added with.
    for (const [, hit] of renewed) expect(now).toContain(hit.product);
  });
});

describe("tiles", () => {
  it("a search finds names across categories; otherwise the category, or all", () => {
    const catalog = { products: [bread, meat, tea] };
    expect(visibleProducts(catalog, " NON ", "c-2").map((p) => p.id)).toEqual(["p-bread", "p-tea"]);
    expect(visibleProducts(catalog, "", "c-1").map((p) => p.id)).toEqual(["p-bread", "p-tea"]);
    expect(visibleProducts(catalog, "  ", null)).toHaveLength(3);
    expect(visibleProducts(undefined, "x", null)).toEqual([]);
  });

  it.each([
    ["stock summed", bread, { price: 500_000, from: false, side: { kind: "stock", qty: 3000 } }],
    ["every variant at or below 0 is sold out, priced from the first", meat, { price: 12_000_000, from: true, side: { kind: "soldOut" } }],
    ["a product without variants shows no price", tea, { price: null, from: false, side: { kind: "unit" } }],
    ["a product with no fields at all", { id: "x", name: "", unit: "pcs" } as CatalogProduct, { price: null, from: false, side: { kind: "unit" } }],
    [
      "a variant without a price is not offered",
      { ...bread, variants: [{ id: "v-x", price_amount: null as unknown as number }, { id: "v-y", price_amount: 1.5 }] },
      { price: null, from: false, side: { kind: "unit" } },
    ],
  ])("%s", (_name, product, want) => {
    expect(tileInfo(product)).toEqual(want);
  });

  it("only a single whole variant without modifiers is added at once; scans open the dialog for fractions or modifiers", () => {
    expect([bread, meat, tea].map(addsAtOnce)).toEqual([true, false, false]);
    expect([bread, meat, tea].map(needsDialog)).toEqual([false, true, true]);
    expect(addsAtOnce({ ...bread, allow_fractional: true })).toBe(false);
  });
});

describe("sale body", () => {
  const cart = addToCart(addToCart([], oneUnit(bread, bread.variants![0])), {
    ...oneUnit(meat, meat.variants![1]), qty: 1500, modifierIds: ["m-2", "m-1"],
  });
  const payments = [{ method: "cash" as const, amount: 2_600_000, tendered_amount: 3_000_000 }];

  it("keys in the server's order; table only in dine-in and not blank; customer only when attached", () => {
    const dineIn = saleBody({ shiftId: "s-1", dineIn: true, tableLabel: " 7 ", customerId: "c-9", cart, payments });
    expect(JSON.stringify(dineIn)).toBe(
      '{"shift_id":"s-1","fulfillment_type":"dine_in","table_label":"7","customer_id":"c-9","items":[' +
        '{"variant_id":"v-bread","qty":1000,"modifier_ids":[]},{"variant_id":"v-lamb","qty":1500,"modifier_ids":["m-2","m-1"]}],' +
        '"payments":[{"method":"cash","amount":2600000,"tendered_amount":3000000}]}',
    );
    const takeaway = saleBody({ shiftId: "s-1", dineIn: false, tableLabel: "7", customerId: null, cart, payments });
    expect(Object.keys(takeaway)).toEqual(["shift_id", "fulfillment_type", "items", "payments"]);
    expect(takeaway.fulfillment_type).toBe("immediate_handover");
    expect(Object.keys(saleBody({ shiftId: "s", dineIn: true, tableLabel: "  ", customerId: null, cart, payments }))).not.toContain("table_label");
  });
});

describe("a catalog that could not be loaded", () => {
  const texts = { catalogFailed: (r: string) => `failed: ${r}`, catalogTooLarge: "too many items for this till", error: "Xatolik" };
  it.each([
    ["a reply too long for the core also says what it means", new ApiError(0, "response_too_large", "Server javobi juda katta"), [
      "failed: Server javobi juda katta",
      "too many items for this till",
    ]],
    ["a server's refusal", new ApiError(403, "forbidden", "Ruxsat yo'q"), ["failed: Ruxsat yo'q"]],
    ["a server fault", new ApiError(500, "internal_error", "Server ishlamayapti"), ["failed: Server ishlamayapti"]],
    ["a core error", new DesktopError("storage_error", "Disk to'la"), ["failed: Disk to'la"]],
    ["anything else", new TypeError("x is undefined"), ["failed: Xatolik"]],
  ])("%s", (_n, error, lines) => {
    expect(catalogFailure(error, texts)).toEqual(lines);
  });
});
