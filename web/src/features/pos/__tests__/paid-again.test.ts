import { describe, expect, it } from "vitest";
import { addToCart, type CartLine, type NewCartLine, type SentItem } from "@/lib/cart";
import { uz } from "@/lib/i18n/uz";
import { afterAnswer, nextQuestion, questionText, type Asking, type TillPurchase } from "../paid-again";

const line = (variantId: string, name: string, qty: number): NewCartLine => ({
  productId: `p-${variantId}`, productName: name, variantId, variantName: "", unit: "pcs", fractional: false, trackStock: false,
  available: 0, unitPrice: 500_000, qty, modifierIds: [], modifierNames: [],
});
const cartOf = (...lines: NewCartLine[]) => lines.reduce<CartLine[]>((c, l) => addToCart(c, l), []);
const item = (variant_id: string, qty: number): SentItem => ({ variant_id, qty, modifier_ids: [] });
const loaf = line("v-non", "Non", 1000);
const tea = line("v-choy", "Choy", 1000);
const purchase = (id: string, state: TillPurchase["state"], items: SentItem[], more: Partial<TillPurchase> = {}): TillPurchase => ({
  id, state, items, lines: "", total: 500_000, number: "", before: false, ...more,
});
const asking = (more: Partial<Asking> = {}): Asking => ({ shift: "s-1", rung: [], answered: new Set(), ...more });

describe("the question before a cart is paid", () => {
  it.each<[string, CartLine[], TillPurchase[], Asking, string | null, string]>([
    ["a booked purchase sharing a line", cartOf(loaf, tea), [purchase("rc-1", "booked", [item("v-non", 1000)])], asking(), "rc-1", "Non ×1"],
    ["a refused purchase is never asked about", cartOf(loaf), [purchase("k:h", "refused", [item("v-non", 1000)])], asking(), null, ""],
    ["no shared line", cartOf(tea), [purchase("rc-1", "booked", [item("v-non", 1000)])], asking(), null, ""],
    ["lines rung up again from a refusal are that purchase", cartOf(loaf, tea), [purchase("rc-1", "booked", [item("v-non", 1000)])],
      asking({ rung: [item("v-non", 1000), item("v-choy", 1000)] }), null, ""],
    ["a loaf beside the rung-up one is asked about alone", cartOf(loaf, loaf), [purchase("rc-1", "booked", [item("v-non", 2000)])],
      asking({ rung: [item("v-non", 1000)] }), "rc-1", "Non ×1"],
    ["an answered purchase is not asked again; the next one is", cartOf(loaf, tea),
      [purchase("rc-1", "booked", [item("v-non", 1000)]), purchase("rc-2", "booked", [item("v-choy", 1000)])],
      asking({ answered: new Set(["rc-1"]) }), "rc-2", "Choy ×1"],
    ["two purchases: the older first", cartOf(loaf, tea),
      [purchase("rc-1", "booked", [item("v-non", 1000)]), purchase("rc-2", "booked", [item("v-choy", 1000)])], asking(), "rc-1", "Non ×1"],
    ["another shift's purchase is not this cart's", cartOf(loaf), [purchase("rc-1", "booked", [item("v-non", 1000)], { shift: "s-0" })], asking(), null, ""],
    ["a purchase of no known shift is asked in any", cartOf(loaf), [purchase("rc-1", "booked", [item("v-non", 1000)])], asking({ shift: "s-9" }), "rc-1", "Non ×1"],
    ["the offline cashier, knowing no shift, asks about every shift's", cartOf(loaf), [purchase("rc-1", "booked", [item("v-non", 1000)], { shift: "s-0" })],
      asking({ shift: undefined }), "rc-1", "Non ×1"],
    ["a kept purchase with the very same goods is asked about at the confirm", cartOf(loaf), [purchase("k-1", "kept", [item("v-non", 1000)])], asking(), null, ""],
    ["a kept purchase sharing a line comes before a booked one", cartOf(loaf, tea),
      [purchase("rc-1", "booked", [item("v-non", 1000)]), purchase("k-1", "kept", [item("v-non", 1000)])], asking(), "k-1", "Non ×1"],
  ])("%s", (_name, cart, purchases, how, asked, what) => {
    const q = nextQuestion(cart, purchases, how);
    expect(q?.purchase.id ?? null).toBe(asked);
    if (q) expect(q.what).toBe(what);
  });

  it.each<[string, CartLine[], SentItem[], TillPurchase, boolean, string[]]>([
    ["that was it: the shared lines go", cartOf(loaf, tea), [], purchase("rc-1", "booked", [item("v-non", 1000)]), true, ["Choy ×1000"]],
    ["a new one: the cart stays", cartOf(loaf, tea), [], purchase("rc-1", "booked", [item("v-non", 1000)]), false, ["Non ×1000", "Choy ×1000"]],
    ["that was it never takes the lines rung up again", cartOf(loaf, loaf), [item("v-non", 1000)], purchase("rc-1", "booked", [item("v-non", 2000)]), true,
      ["Non ×1000"]],
  ])("%s", (_name, cart, rung, p, takeOut, left) => {
    const q = nextQuestion(cart, [p], asking({ rung }));
    expect(q).not.toBeNull();
    expect(afterAnswer(cart, q!, takeOut).map((l) => `${l.productName} ×${l.qty}`)).toEqual(left);
  });

  it.each<[string, TillPurchase, string]>([
    ["paid before the restart, by its receipt", purchase("rc-1", "booked", [item("v-non", 1000)], { before: true, number: "A-1001" }),
      "Non ×1 kassa qayta ishga tushishidan oldin to'langan xaridda bor edi: chek № A-1001 — 5\u00a0000\u00a0so'm."],
    ["paid offline before the restart, by its lines", purchase("off-1", "booked", [item("v-non", 1000)], { before: true }),
      "Non ×1 kassa qayta ishga tushishidan oldin to'langan xaridda bor edi: Non ×1 — 5\u00a0000\u00a0so'm."],
    ["completed by the till", purchase("rc-1", "booked", [item("v-non", 1000)], { lines: "Non ×1" }),
      "Non ×1 kassa o'zi yakunlagan xaridda bor edi: Non ×1 — 5\u00a0000\u00a0so'm."],
    ["kept with its answer unknown", purchase("k-1", "kept", [item("v-non", 1000)], { lines: "Non ×1, Choy ×1" }),
      "Non ×1 to'langan, lekin server hali javob bermagan xaridda bor: Non ×1, Choy ×1 — 5\u00a0000\u00a0so'm."],
  ])("names the purchase: %s", (_name, p, text) => {
    const q = nextQuestion(cartOf(loaf, tea), [p], asking());
    expect(questionText(uz, q!)).toContain(text);
  });
});
