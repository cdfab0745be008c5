import { describe, expect, it } from "vitest";
import { addToCart, setLineQty, type CartLine } from "@/lib/cart";
import type { DesktopStatus, OfflineCatalogItem } from "@/lib/desktop/types";
import type { SessionRecord } from "@/lib/session-types";
import {
  codeIndex,
  CodeIndex,
  coreFindsCode,
  nextCodeIndex,
  noteVariantPositions,
  findByCode,
  findForEnter,
  MAX_CORE_CODE,
  keepSaleIdAfter,
  leftAfter,
  tenderedOverJournalMax,
  localReceipt,
  NO_LIMIT,
  offlineBlock,
  offlineLine,
  sameLines,
  plusDisabled,
  quotasAfterSale,
  recordInput,
  sameSale,
  soldOut,
  visibleItems,
} from "../offline-rules";

const item = (over: Partial<OfflineCatalogItem>): OfflineCatalogItem => ({
  variant_id: "v-1", product_id: "p-1", product_name: "Non", variant_name: null, sku: null, barcode: null,
  unit: "pcs", price_amount: 400_000, allow_fractional: false, track_stock: true, quota_left: 2000, ...over,
});

function cartOf(i: OfflineCatalogItem, taps: number): CartLine[] {
  let c: CartLine[] = [];
  for (let n = 0; n < taps; n++) c = addToCart(c, offlineLine(i));
  return c;
}

describe("cart limits against the offline quota", () => {
  it.each([
    ["a tracked piece below its quota", item({ quota_left: 2000 }), 1, false],
    ["a tracked piece at its quota", item({ quota_left: 2000 }), 2, true],
    ["a fractional item half a unit short of its quota", item({ quota_left: 1500, allow_fractional: true, unit: "kg" }), 1, false],
    ["a fractional item at its quota", item({ quota_left: 1400, allow_fractional: true, unit: "kg" }), 1, true],
    ["a tracked item without a quota in the grant", item({ quota_left: null }), 40, false],
    ["an untracked item", item({ track_stock: false, quota_left: 0 }), 5, false],
  ])("%s", (_n, i, taps, disabled) => {
    const [line] = cartOf(i, taps);
    expect(plusDisabled(line)).toBe(disabled);
  });

  it("makes a cart line of one unit at the offline price, no limit without quota", () => {
    expect(offlineLine(item({ quota_left: null, variant_name: "Katta" }))).toMatchObject({
      variantId: "v-1", variantName: "Katta", qty: 1000, unitPrice: 400_000, available: NO_LIMIT, modifierIds: [],
    });
  });

  it.each([
    ["no quota left", { quota_left: 0 }, true],
    ["no quota for the variant", { quota_left: null }, true],
    ["quota left", { quota_left: 1 }, false],
    ["untracked without quota", { track_stock: false, quota_left: null }, false],
  ])("a tile with %s is sold out: %s", (_n, over, out) => {
    expect(soldOut(item(over))).toBe(out);
  });
});

const grant = (state: "active" | "expired" | "clock_rollback", shift_id = "sh-1") => ({
  grant_id: "g", state, shift_id, offline_until_ms: 2e12,
});
const st = (g: ReturnType<typeof grant> | null) => ({ grant: g }) as DesktopStatus;

describe("the blocking banner", () => {
  it.each([
    ["no status yet", undefined, "noGrant"],
    ["no grant", st(null), "noGrant"],
    ["an expired grant", st(grant("expired")), "noGrant"],
    ["a clock set back", st(grant("clock_rollback")), "noGrant"],
    ["an active grant without a shift", st(grant("active", "")), "noShift"],
    ["an active grant with its shift", st(grant("active")), null],
  ])("%s", (_n, s, block) => {
    expect(offlineBlock(s)).toBe(block);
  });
});

describe("finding items", () => {
  const items = [
    item({ variant_id: "a", product_name: "Non", barcode: "4780001", sku: "NON-1" }),
    item({ variant_id: "b", product_name: "Sut", variant_name: "1 litr", barcode: "4780002" }),
    item({ variant_id: "c", product_name: "Qatiq", barcode: "4780001" }),
  ];
  const index = codeIndex(items);
  it.each([
    ["a barcode (a later item wins)", "4780001", "c"],
    ["a sku in any case", "non-1", "a"],
    ["a scanned link", "pelvarok:4780002", "b"],
    ["the only item by name", "qati", "c"],
    ["a variant name", "litr", "b"],
    ["two names match", "t", null],
    ["nothing", "0000", null],
  ])("%s", (_n, text, id) => {
    expect(findForEnter(index, visibleItems(items, text), text).item?.variant_id ?? null).toBe(id);
  });
});

describe("a code looked up in the core while the catalog is read", () => {
  it.each([
    ["a barcode", "4780000000011", true],
    ["a sku in capitals", "NON-1", true],
    ["a marking code with its group separator", "010478\u001d21abc", true],
    ["the longest", "7".repeat(MAX_CORE_CODE), true],
    ["one too long", "7".repeat(MAX_CORE_CODE + 1), false],
    ["nothing", "", false],
    ["a letter the core would not fold", "ÄBC-1", false],
    ["Cyrillic", "нон-1", false],
    ["the Kelvin sign", "\u212ABC-1", false],
  ])("%s: %s", (_n, code, asked) => {
    expect(coreFindsCode(code)).toBe(asked);
  });

  // The core answers the items whose barcode or sku is the code without regard to ASCII case (SQLite's
  // lower(), with the Kelvin sign as JavaScript folds it), in the catalog's order: picked from them, a code
  // finds what it finds in the whole list, shared codes and codes in both fields included.
  const asciiLower = (s: string | null) => s?.replace(/[A-Z]/g, (c) => c.toLowerCase()) ?? null;
  const catalog = [
    item({ variant_id: "a", barcode: "ABC-1", sku: "x1" }),
    item({ variant_id: "b", barcode: "abc-1" }),
    item({ variant_id: "c", sku: "Abc-1" }),
    item({ variant_id: "d", barcode: "4780001", sku: "NON-1" }),
    item({ variant_id: "e", barcode: "4780001", sku: "X1" }),
    item({ variant_id: "f", barcode: "KBC-1" }),
    item({ variant_id: "g", sku: "\u212ABC-1" }),
    item({ variant_id: "h", barcode: "non-1" }),
  ];
  const answered = (code: string) =>
    catalog.filter(
      (i) => asciiLower(i.barcode) === asciiLower(code) || asciiLower(i.sku?.replace(/\u212A/g, "k") ?? null) === asciiLower(code),
    );
  it.each(["ABC-1", "abc-1", "aBc-1", "4780001", "non-1", "NON-1", "KBC-1", "kbc-1", "x1", "X1", "abc", "0000"])("%s", (code) => {
    expect(coreFindsCode(code)).toBe(true);
    expect(findByCode(codeIndex(answered(code)), code)).toBe(findByCode(codeIndex(catalog), code));
  });
});

describe("the code index after the catalog is read again", () => {
  const before = [
    item({ variant_id: "a", barcode: "4780001", sku: "NON-1", quota_left: 5000 }),
    item({ variant_id: "b", barcode: "4780002", quota_left: 3000 }),
    item({ variant_id: "c", barcode: "4780001", quota_left: null }),
  ];
  const index = codeIndex(before);
  const withQuota = (i: number, quota_left: number) => before.map((x, k) => (k === i ? { ...x, quota_left } : x));
  it.each([
    ["nothing changed: the same index", before, (next: CodeIndex) => expect(next).toBe(index)],
    ["a quota changed: the new item by its code", withQuota(1, 2000), (next: CodeIndex) => expect(next.get("4780002")).toMatchObject({ quota_left: 2000 })],
    // "4780001" stays with the later item c; the sku is a's alone.
    ["a shared code stays with the later item", withQuota(0, 4000), (next: CodeIndex) => {
      expect(next.get("4780001")).toBe(before[2]);
      expect(next.get("non-1")).toMatchObject({ variant_id: "a", quota_left: 4000 });
    }],
    ["a code changed: made anew", before.map((x, k) => (k === 2 ? { ...x, barcode: "4780009" } : x)), (next: CodeIndex) => {
      expect(next.get("4780001")).toBe(before[0]);
      expect(next.get("4780009")).toMatchObject({ variant_id: "c" });
    }],
    ["an item more: made anew", [...before, item({ variant_id: "d", barcode: "4780004" })], (next: CodeIndex) => expect(next.get("4780004")).toMatchObject({ variant_id: "d" })],
    // A quota changed, so the places would be taken over: but not from an index of another list.
    ["the index was of another list: made anew", withQuota(1, 2000), (next: CodeIndex) => expect(next).not.toBe(index), codeIndex(withQuota(1, 1000))],
  ])("%s", (_n, after, check, from = index) => {
    const next = nextCodeIndex(from, before, after);
    check(next);
    expect(next).toEqual(codeIndex(after));
    expect(codeIndex(before)).toEqual(index);
  });
  it("takes the codes' places over after a sale, so sales one after another find the new items", () => {
    let list: readonly OfflineCatalogItem[] = before;
    let at = index;
    for (const quota of [4000, 3000]) {
      const next = withQuota(0, quota);
      at = nextCodeIndex(at, list, next);
      list = next;
      expect(at.places).toBe(index.places);
      expect(at.get("non-1")).toMatchObject({ quota_left: quota });
    }
  });
});

describe("the catalog after a recorded sale", () => {
  const before = [
    item({ variant_id: "a", quota_left: 5000 }),
    item({ variant_id: "b", quota_left: 3000, allow_fractional: true, unit: "kg" }),
    item({ variant_id: "c", track_stock: false, quota_left: 7000 }),
    item({ variant_id: "d", track_stock: false, quota_left: null }),
    item({ variant_id: "e", quota_left: 1000 }),
  ];
  const line = (variant_id: unknown, qty: unknown) => ({ line_no: 1, variant_id, product_name: "Non", qty });
  it.each([
    ["one tracked line", [line("a", 2000)], { a: 3000 }],
    ["two lines of one variant add up", [line("a", 1000), line("b", 250), line("a", 1000)], { a: 3000, b: 2750 }],
    ["an untracked item keeps its figure, quota or none", [line("c", 1000), line("d", 1000), line("e", 1000)], { e: 0 }],
    ["a variant the list lacks changes nothing", [line("z", 1000)], {}],
    ["odd lines are passed over", [null, line(7, 1000), line("a", "1000"), line("a", 1.5), line("b", 500)], { b: 2500 }],
  ])("%s", (_n, lines, changed: Record<string, number>) => {
    // The same, whether the list's variants have their places noted or it is gone through.
    const noted = [...before];
    noteVariantPositions(noted);
    for (const list of [before, noted]) {
      const after = quotasAfterSale(list, lines);
      expect(after.map((i) => i.quota_left)).toEqual(list.map((i) => changed[i.variant_id] ?? i.quota_left));
      // Unsold items stay the same objects, so their tiles, codes and search texts are kept.
      after.forEach((i, k) => expect(i === list[k]).toBe(!(i.variant_id in changed)));
      if (Object.keys(changed).length === 0) expect(after).toBe(list);
      expect(nextCodeIndex(codeIndex(list), list, after)).toEqual(codeIndex(after));
    }
  });

  it("takes each sale off the list the sale before made, and off every item of a variant that comes twice", () => {
    const noted = [...before];
    noteVariantPositions(noted);
    const first = quotasAfterSale(noted, [line("a", 1000)]);
    const second = quotasAfterSale(first, [line("a", 1000), line("e", 1000)]);
    expect(second.map((i) => i.quota_left)).toEqual([3000, 3000, 7000, null, 0]);
    const twice = [...before, item({ variant_id: "a", quota_left: 800 })];
    noteVariantPositions(twice);
    expect(quotasAfterSale(twice, [line("a", 500)]).map((i) => i.quota_left)).toEqual([4500, 3000, 7000, null, 1000, 300]);
  });

  it("leaves the list it was given as it was", () => {
    const copy = structuredClone(before);
    quotasAfterSale(before, [line("a", 1000), line("b", 1000)]);
    expect(before).toEqual(copy);
  });
});

describe("recording a sale", () => {
  it("sends the pending id, the cart total, its lines in order and the payments with tendered or null", () => {
    let cart = cartOf(item({ variant_id: "a", price_amount: 400_000 }), 2);
    cart = addToCart(cart, offlineLine(item({ variant_id: "b", price_amount: 1_250_050, allow_fractional: true })));
    cart = setLineQty(cart, cart[1].key, 1500);
    const input = recordInput("c-1", cart, [
      { method: "cash", amount: 1_000_000, tendered_amount: 1_000_000 },
      { method: "card", amount: 1_675_075 },
    ]);
    expect(JSON.stringify(input)).toBe(
      JSON.stringify({
        client_sale_id: "c-1",
        expected_total_amount: 800_000 + 1_875_075,
        lines: [{ variant_id: "a", qty: 2000 }, { variant_id: "b", qty: 1500 }],
        payments: [
          { method: "cash", amount: 1_000_000, tendered_amount: 1_000_000 },
          { method: "card", amount: 1_675_075, tendered_amount: null },
        ],
      }),
    );
  });

  it.each([
    ["storage_error", true],
    ["total_changed", false],
    ["client_sale_id_reused", false],
    ["offline_quota_exceeded", false],
    [undefined, false],
  ])("keeps the sale id after %s: %s", (code, kept) => {
    expect(keepSaleIdAfter(code)).toBe(kept);
  });
});

describe("the core's refusal of cash tendered beyond what its journal takes", () => {
  const cash = (tendered: number) => [{ method: "cash" as const, amount: 500_000, tendered_amount: tendered }];
  it.each<[string, string | undefined, Parameters<typeof tenderedOverJournalMax>[1], boolean]>([
    ["a barcode's digits as the cash", "invalid_payment", cash(290_000_000_000_000), true],
    ["one tiyin over the most", "invalid_payment", cash(10_000_000_000_001), true],
    ["exactly the most: refused for another reason", "invalid_payment", cash(10_000_000_000_000), false],
    ["too little cash", "invalid_payment", cash(400_000), false],
    ["another refusal with much cash", "total_changed", cash(290_000_000_000_000), false],
    ["a card payment", "invalid_payment", [{ method: "card", amount: 500_000 }], false],
  ])("%s", (_n, code, payments, over) => {
    expect(tenderedOverJournalMax(code, payments)).toBe(over);
  });
});

describe("a cart after an earlier attempt turned out stored", () => {
  const cart = (qtys: Record<string, number>) =>
    Object.entries(qtys).map(([v, qty]) => ({ ...offlineLine(item({ variant_id: v })), key: v, qty }));
  const stored = (qtys: Record<string, number>) => Object.entries(qtys).map(([variant_id, qty]) => ({ variant_id, qty }));
  const left = (c: CartLine[]) => Object.fromEntries(c.map((l) => [l.variantId, l.qty]));

  it.each<[string, Record<string, number>, Record<string, number>, Record<string, number>]>([
    ["an added item stays", { a: 2000, b: 1000 }, { a: 2000 }, { b: 1000 }],
    ["a raised quantity keeps only the rise", { a: 3500 }, { a: 2000 }, { a: 1500 }],
    ["the very cart leaves nothing", { a: 2000, b: 1000 }, { a: 2000, b: 1000 }, {}],
    ["a line taken off after the attempt leaves nothing of it", { a: 1000 }, { a: 2000, b: 1000 }, {}],
  ])("%s", (_name, onScreen, inJournal, expected) => {
    expect(left(leftAfter(cart(onScreen), stored(inJournal)))).toEqual(expected);
  });

  it("tells one sale from another by its lines and payments, not its id or total", () => {
    const c = cart({ a: 2000 });
    const cash = [{ method: "cash" as const, amount: 800_000 }];
    expect(sameSale(recordInput("x", c, cash), recordInput("y", c, cash))).toBe(true);
    expect(sameSale(recordInput("x", c, cash), recordInput("x", c, [{ method: "card", amount: 800_000 }]))).toBe(false);
    expect(sameSale(recordInput("x", c, cash), recordInput("x", cart({ a: 3000 }), cash))).toBe(false);
  });
});

describe("the local receipt", () => {
  const session = {
    tenant: { id: "t-1", name: "Nonvoy do'koni", timezone: "Asia/Tashkent", currency: "UZS" },
    user: { id: "u-2", display_name: "Malika" },
    branches: [
      { id: "b-1", name: "Markaz", address: "Navoiy 1", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false },
      { id: "b-2", name: "Chilonzor", phone: "+998712000000", receipt_footer: "Rahmat!", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false },
    ],
    roles: [], permissions: [], modules: [], must_change_password: false,
  } as SessionRecord;
  const sale = {
    client_sale_id: "c-9", device_seq: 17, sold_at_ms: Date.UTC(2026, 11, 14, 6, 0), total_amount: 900_000,
    lines: [
      { product_name: "Non", variant_name: "", unit: "pcs", unit_price_amount: 400_000, qty: 1000, line_total_amount: 400_000 },
      { product_name: "Sut", variant_name: "1 litr", unit: "l", unit_price_amount: 500_000, qty: 1000, line_total_amount: 500_000 },
    ],
    payments: [{ method: "cash", amount: 900_000, tendered_amount: 1_000_000, change_amount: 100_000 }],
  };

  it("names the paired register's branch and its register, numbered by the journal", () => {
    const status = { device: { branch_id: "b-2", register_name: "Kassa 2" } } as DesktopStatus;
    const r = localReceipt(sale, session, status);
    expect(r).toMatchObject({ id: "c-9", kind: "sale", order_id: "c-9", printed_count: 0, created_at: "2026-12-14T06:00:00.000Z" });
    expect(r.payload).toMatchObject({
      document_number: 17, order_number: 17, branch_name: "Chilonzor", branch_address: "", branch_phone: "+998 71 200 00 00",
      header: "", footer: "Rahmat!", register_name: "Kassa 2", cashier_name: "Malika", fulfillment_type: "immediate_handover",
      subtotal_amount: 900_000, total_amount: 900_000, discount_amount: 0, service_charge_amount: 0, fiscal: false,
    });
    expect(r.payload?.items?.map((i) => i.name)).toEqual(["Non", "Sut · 1 litr"]);
    expect(r.payload?.payments).toEqual([{ method: "cash", amount: 900_000, tendered_amount: 1_000_000, change_amount: 100_000 }]);
  });

  it("has no register line without a paired device and falls back to the first branch", () => {
    const r = localReceipt({ ...sale, payments: [{ method: "card", amount: 900_000, tendered_amount: null, change_amount: null }] }, session, null);
    expect(r.payload && "register_name" in r.payload).toBe(false);
    expect(r.payload?.branch_name).toBe("Markaz");
    expect(r.payload?.payments).toEqual([{ method: "card", amount: 900_000 }]);
  });
});

describe("sameLines", () => {
  const line = (variantId: string, qty: number) => ({ variantId, qty }) as CartLine;
  it.each([
    ["the same lines", [["v1", 1000], ["v2", 2000]], [line("v1", 1000), line("v2", 2000)], true],
    ["the same lines in another order", [["v1", 1000], ["v2", 2000]], [line("v2", 2000), line("v1", 1000)], true],
    ["another quantity", [["v1", 1000]], [line("v1", 2000)], false],
    ["a line more", [["v1", 1000]], [line("v1", 1000), line("v2", 1000)], false],
    ["a line fewer", [["v1", 1000], ["v2", 1000]], [line("v1", 1000)], false],
    ["an empty cart", [["v1", 1000]], [], false],
  ] as [string, [string, number][], CartLine[], boolean][])("%s", (_, items, cart, same) => {
    expect(sameLines(items.map(([variant_id, qty]) => ({ variant_id, qty })), cart)).toBe(same);
  });
});
