/* The cashier screen's rules: finding products by code, the visible tiles, adding one unit. */
import { pricedVariants, type CatalogProduct, type CatalogVariant, type ModifierGroup } from "@/lib/catalog-types";
import type { NewCartLine } from "@/lib/cart";
import { isApiError } from "@/lib/api/errors";
import { errorText } from "@/lib/errors";

export interface CodeHit {
  product: CatalogProduct;
  variant: CatalogVariant;
}

/** The keys a product's priced variants are found by, in catalog order, each with its variant. */
function codesOf(product: CatalogProduct): [string, CatalogVariant][] {
  const codes: [string, CatalogVariant][] = [];
  for (const variant of pricedVariants(product)) {
    if (typeof variant.barcode === "string" && variant.barcode !== "") codes.push([variant.barcode, variant]);
    if (typeof variant.sku === "string" && variant.sku !== "") codes.push([variant.sku.toLowerCase(), variant]);
  }
  return codes;
}

/**
 * Every variant by its barcode as received and by its SKU lower-cased; a later variant wins.
 * Given the index made for the list before, and a list read over it (the same products in the
 * same places, a few of them new objects with the same codes: stock or a price changed after a
 * sale), that index is taken over (it is not to be used again) and only those products' hits
 * are renewed: copying or remaking it for 30,000 products was a frame of its own after every sale.
 */
export function buildCodeIndex(
  products: readonly CatalogProduct[],
  before?: { list: readonly CatalogProduct[]; value: Map<string, CodeHit> } | null,
): Map<string, CodeHit> {
  const renewed = before ? renewIndex(products, before.list, before.value) : null;
  if (renewed) return renewed;
  const index = new Map<string, CodeHit>();
  for (const product of products) {
    for (const variant of pricedVariants(product)) {
      // One hit for both codes: 40,000 variants need not carry two.
      const hit = { product, variant };
      if (typeof variant.barcode === "string" && variant.barcode !== "") index.set(variant.barcode, hit);
      if (typeof variant.sku === "string" && variant.sku !== "") index.set(variant.sku.toLowerCase(), hit);
    }
  }
  return index;
}

function renewIndex(
  products: readonly CatalogProduct[],
  list: readonly CatalogProduct[],
  index: Map<string, CodeHit>,
): Map<string, CodeHit> | null {
  if (products.length !== list.length) return null;
  const changed: number[] = [];
  for (let i = 0; i < products.length; i++) {
    if (products[i] === list[i]) continue;
    // Many changed: made anew, as fast.
    if (changed.length * 8 > products.length) return null;
    changed.push(i);
  }
  const updates: [string, CodeHit, CatalogProduct][] = [];
  for (const i of changed) {
    const was = codesOf(list[i]);
    const now = codesOf(products[i]);
    if (was.length !== now.length || was.some(([code], k) => code !== now[k][0])) return null;
    for (const [code, variant] of now) updates.push([code, { product: products[i], variant }, list[i]]);
  }
  // A code whose hit is another, later product's stays with it.
  for (const [code, hit, was] of updates) if (index.get(code)?.product === was) index.set(code, hit);
  return index;
}

export function findInIndex(index: Map<string, CodeHit>, code: string): CodeHit | null {
  return index.get(code) ?? index.get(code.toLowerCase()) ?? null;
}

export { visibleProducts } from "@/lib/catalog-search";

export type TileSide = { kind: "soldOut" } | { kind: "stock"; qty: number } | { kind: "unit" };

export interface TileInfo {
  /** The first variant's price, or null for a product without variants. */
  price: number | null;
  from: boolean;
  side: TileSide;
}

export function tileInfo(product: CatalogProduct): TileInfo {
  const variants = pricedVariants(product);
  const price = variants.length > 0 ? variants[0].price_amount : null;
  let side: TileSide = { kind: "unit" };
  if (product.track_stock === true && variants.length > 0) {
    const qtys = variants.map((v) => v.available_qty ?? 0);
    side = qtys.every((q) => q <= 0) ? { kind: "soldOut" } : { kind: "stock", qty: qtys.reduce((a, b) => a + b, 0) };
  }
  return { price, from: variants.length > 1, side };
}

/** One variant, no modifiers, whole units: a tap adds it without the dialog. */
export function addsAtOnce(product: CatalogProduct): boolean {
  return (
    pricedVariants(product).length === 1 &&
    (product.modifier_group_ids ?? []).length === 0 &&
    product.allow_fractional !== true
  );
}

/** Whether a scanned product needs the dialog (fractional, or with modifiers). */
export function needsDialog(product: CatalogProduct): boolean {
  return product.allow_fractional === true || (product.modifier_group_ids ?? []).length > 0;
}

/** One unit of a variant, at its price, without modifiers or note. */
export function oneUnit(product: CatalogProduct, variant: CatalogVariant): NewCartLine {
  return {
    productId: product.id,
    productName: product.name,
    variantId: variant.id,
    variantName: variant.name ?? "",
    unit: product.unit,
    fractional: product.allow_fractional === true,
    trackStock: product.track_stock === true,
    available: variant.available_qty ?? 0,
    unitPrice: variant.price_amount,
    qty: 1000,
    modifierIds: [],
    modifierNames: [],
  };
}

export interface CatalogFailureTexts {
  catalogFailed: (reason: string) => string;
  catalogTooLarge: string;
  error: string;
}

/**
 * What the tile area says when the catalog could not be loaded: the server's or the core's message,
 * and for a catalog too long for the core to take, what that means at this till.
 */
export function catalogFailure(error: unknown, texts: CatalogFailureTexts): string[] {
  const lines = [texts.catalogFailed(errorText(error, texts.error))];
  if (isApiError(error) && error.code === "response_too_large") lines.push(texts.catalogTooLarge);
  return lines;
}

/** A refused sale's lines rung up again from the catalog: what the catalog no longer sells is left out. */
export function linesFromItems(
  items: readonly { variant_id: string; qty: number; modifier_ids?: readonly string[] }[],
  products: readonly CatalogProduct[],
  groups: readonly ModifierGroup[],
): NewCartLine[] {
  const modifiers = groups.flatMap((g) => g.modifiers ?? []);
  return items.flatMap((item) => {
    const product = products.find((p) => (p.variants ?? []).some((v) => v.id === item.variant_id));
    const variant = product?.variants?.find((v) => v.id === item.variant_id);
    if (!product || !variant || typeof variant.price_amount !== "number") return [];
    const chosen = (item.modifier_ids ?? []).map((id) => modifiers.find((m) => m.id === id));
    if (chosen.some((m) => !m)) return [];
    const line = oneUnit(product, variant);
    return [
      {
        ...line,
        qty: item.qty,
        unitPrice: line.unitPrice + chosen.reduce((sum, m) => sum + (m!.price_delta_amount ?? 0), 0),
        modifierIds: chosen.map((m) => m!.id),
        modifierNames: chosen.map((m) => m!.name),
      },
    ];
  });
}
