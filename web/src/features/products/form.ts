/* The product editor's form: built from a product, checked, and turned into the body the server stores. */
import { parseMoney } from "@/utils/money";
import type { Category, Product, Variant } from "./types";

export type Kind = "goods" | "prepared" | "service";
export type Unit = "pcs" | "kg" | "l" | "m" | "portion";
export const KINDS: readonly Kind[] = ["goods", "prepared", "service"];
export const UNITS: readonly Unit[] = ["pcs", "kg", "l", "m", "portion"];

export interface VariantForm {
  /** Only variants the server already has. */
  id?: string;
  /** React's key for a row, stable while the row lives. */
  key: string;
  name: string;
  sku: string;
  barcode: string;
  price: string;
  cost: string;
  spic: string;
  pkg: string;
}

export interface ProductForm {
  name: string;
  description: string;
  category: string;
  kind: string;
  unit: string;
  allow_fractional: boolean;
  track_stock: boolean;
  is_active: boolean;
  vat_bp: number;
  modifier_group_ids: string[];
  variants: VariantForm[];
}

let rowSeq = 0;
const rowKey = () => `row-${++rowSeq}`;

export const emptyVariant = (): VariantForm => ({ key: rowKey(), name: "", sku: "", barcode: "", price: "", cost: "", spic: "", pkg: "" });

export function newProductForm(): ProductForm {
  return {
    name: "", description: "", category: "none", kind: "goods", unit: "pcs", allow_fractional: false, track_stock: true,
    is_active: true, vat_bp: 0, modifier_group_ids: [], variants: [emptyVariant()],
  };
}

/** Tiyin as so'm written plainly: 150,050 → "1500.5"; none → "". */
export function somText(tiyin: number | null | undefined): string {
  if (typeof tiyin !== "number" || !Number.isSafeInteger(tiyin)) return "";
  const sign = tiyin < 0 ? "-" : "";
  const abs = Math.abs(tiyin);
  const rest = abs % 100;
  const frac = rest === 0 ? "" : "." + String(rest).padStart(2, "0").replace(/0$/, "");
  return `${sign}${Math.floor(abs / 100)}${frac}`;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
export const activeVariants = (p: Pick<Product, "variants">): Variant[] =>
  (Array.isArray(p.variants) ? p.variants : []).filter((v) => v && v.is_active !== false);

export function productForm(p: Product): ProductForm {
  return {
    name: text(p.name),
    description: text(p.description),
    category: p.category_id ?? "none",
    kind: p.kind ?? "goods",
    unit: p.unit ?? "pcs",
    allow_fractional: Boolean(p.allow_fractional),
    track_stock: Boolean(p.track_stock),
    is_active: p.is_active !== false,
    vat_bp: typeof p.vat_bp === "number" ? p.vat_bp : 0,
    modifier_group_ids: Array.isArray(p.modifier_group_ids) ? [...p.modifier_group_ids] : [],
    variants: activeVariants(p).map((v) => ({
      id: v.id,
      key: rowKey(),
      name: text(v.name),
      sku: text(v.sku),
      barcode: text(v.barcode),
      price: somText(v.price_amount),
      cost: somText(v.cost_amount),
      spic: text(v.spic_code),
      pkg: text(v.package_code),
    })),
  };
}

/** Choosing a kind: only goods keep stock. */
export const withKind = (f: ProductForm, kind: string): ProductForm => ({ ...f, kind, track_stock: kind === "goods" });

/** Choosing a unit: measured units sell in fractions, pieces and portions whole. */
export const withUnit = (f: ProductForm, unit: string): ProductForm => ({
  ...f,
  unit,
  allow_fractional: unit === "kg" || unit === "l" || unit === "m",
});

export const digitsOnly = (s: string, max: number) => s.replace(/\D/g, "").slice(0, max);

export interface VariantErrors {
  price: boolean;
  cost: boolean;
  spic: boolean;
  pkg: boolean;
}

export function variantErrors(v: VariantForm): VariantErrors {
  return {
    price: parseMoney(v.price) === null,
    cost: v.cost.trim() !== "" && parseMoney(v.cost) === null,
    spic: v.spic !== "" && !/^\d{17}$/.test(v.spic),
    pkg: v.pkg !== "" && !/^\d{1,20}$/.test(v.pkg),
  };
}

/** The most a product's name holds; a longer one is shown with its length, never cut in silence. */
export const PRODUCT_NAME_MAX = 200;

export function canSave(f: ProductForm): boolean {
  if (f.name.trim() === "" || f.name.length > PRODUCT_NAME_MAX || f.variants.length === 0) return false;
  return f.variants.every((v) => !Object.values(variantErrors(v)).some(Boolean));
}

const orNull = (s: string) => (s.trim() === "" ? null : s.trim());

export function productBody(f: ProductForm) {
  return {
    name: f.name.trim(),
    description: f.description,
    category_id: f.category === "none" ? null : f.category,
    kind: f.kind,
    unit: f.unit,
    allow_fractional: f.allow_fractional,
    track_stock: f.kind === "service" ? false : f.track_stock,
    is_active: f.is_active,
    vat_bp: f.vat_bp,
    modifier_group_ids: f.modifier_group_ids,
    variants: f.variants.map((v) => ({
      ...(v.id ? { id: v.id } : {}),
      name: v.name.trim(),
      sku: orNull(v.sku),
      barcode: orNull(v.barcode),
      spic_code: orNull(v.spic),
      package_code: orNull(v.pkg),
      price_amount: parseMoney(v.price) ?? 0,
      cost_amount: v.cost.trim() !== "" ? parseMoney(v.cost) : null,
      is_active: true,
    })),
  };
}

export type ProductBody = ReturnType<typeof productBody>;

/** The lowest and highest price of the active variants; null without any. */
export function priceRange(p: Pick<Product, "variants">): [number, number] | null {
  const prices = activeVariants(p)
    .map((v) => v.price_amount)
    .filter((a): a is number => typeof a === "number" && Number.isSafeInteger(a));
  if (prices.length === 0) return null;
  return [Math.min(...prices), Math.max(...prices)];
}

/** The categories as select choices, by name; a malformed entry is left out. */
export function categoryChoices(categories: Category[] | null | undefined) {
  return (Array.isArray(categories) ? categories : [])
    .filter((c) => c && typeof c.id === "string")
    .map((c) => ({ value: c.id, label: String(c.name ?? "") }));
}
