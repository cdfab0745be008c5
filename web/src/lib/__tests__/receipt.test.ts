import { describe, expect, it } from "vitest";
import { uz } from "../i18n/uz";
import { bpPercent, fiscalTimeText, isCashSale, receiptDocument, type Receipt, type ReceiptPayload } from "../receipt";
import { fiscalDocKey, fiscalInput, type FiscalDraft } from "../fiscal";
import { replaceShown } from "../receipt-shown";

const salePayload: ReceiptPayload = {
  kind: "sale",
  document_number: "A-1042",
  order_number: "1042",
  tenant_name: "Nonvoy do'koni",
  branch_name: "Markaz",
  branch_address: "Toshkent, Navoiy ko'chasi 12",
  branch_phone: "+998 71 200 00 00",
  header: "Xush kelibsiz!",
  footer: "Rahmat!",
  queue_number: null,
  register_name: "Kassa 1",
  shift_number: 7,
  cashier_name: "Malika",
  issued_at: "2026-03-05T09:30:00Z",
  timezone: "Asia/Tashkent",
  currency: "UZS",
  fulfillment_type: "immediate_handover",
  table_label: null,
  items: [
    { name: "Non", qty: 2000, unit: "pcs", unit_price_amount: 500_000, discount_amount: 0, line_total_amount: 1_000_000, modifiers: [] },
    { name: "Go'sht", qty: 1500, unit: "kg", unit_price_amount: 12_000_000, discount_amount: 0, line_total_amount: 18_000_000, modifiers: [] },
  ],
  subtotal_amount: 19_000_000,
  discount_amount: 0,
  service_charge_amount: 0,
  service_charge_bp: null,
  total_amount: 19_000_000,
  payments: [{ method: "cash", amount: 19_000_000, tendered_amount: 20_000_000, change_amount: 1_000_000 }],
  reason: null,
  fiscal: null,
};

const sale: Receipt = { id: "rc-1", kind: "sale", order_id: "o-1", return_id: null, printed_count: 1, payload: salePayload };

const cases: [string, Receipt, Parameters<typeof receiptDocument>[2]][] = [
  ["sale", sale, null],
  [
    "return",
    {
      id: "rc-2",
      kind: "return",
      order_id: "o-1",
      return_id: "r-9",
      printed_count: 1,
      payload: {
        ...salePayload,
        kind: "return",
        document_number: "R-3",
        items: [{ name: "Non", qty: 1000, unit: "pcs", unit_price_amount: 500_000, line_total_amount: 500_000, modifiers: null }],
        total_amount: 500_000,
        payments: [{ method: "cash", amount: 500_000 }],
        reason: "Eski non",
      },
    },
    null,
  ],
  [
    "dine-in with a service charge and modifiers",
    {
      ...sale,
      payload: {
        ...salePayload,
        fulfillment_type: "dine_in",
        table_label: "7",
        items: [{ name: "Osh", qty: 1000, unit: "portion", unit_price_amount: 4_500_000, line_total_amount: 4_500_000, modifiers: ["Qazi", "Piyozsiz"] }],
        subtotal_amount: 4_500_000,
        service_charge_amount: 562_500,
        service_charge_bp: 1250,
        total_amount: 5_062_500,
        payments: [{ method: "card", amount: 5_062_500 }],
      },
    },
    null,
  ],
  [
    "a discount",
    {
      ...sale,
      payload: {
        ...salePayload,
        items: [{ name: "Choy", qty: 3000, unit: "pcs", unit_price_amount: 300_000, discount_amount: 90_000, line_total_amount: 810_000, modifiers: [] }],
        subtotal_amount: 900_000,
        discount_amount: 90_000,
        total_amount: 810_000,
        payments: [{ method: "transfer", amount: 810_000 }],
      },
    },
    null,
  ],
  ["a queue number", { ...sale, payload: { ...salePayload, queue_number: 42, header: "" } }, null],
  [
    "a registered fiscal receipt",
    sale,
    {
      status: "registered",
      qr_url: "https://ofd.soliq.uz/check?t=UZ1&r=15&c=20260305143000&s=123456789012",
      terminal_id: "UZ191211000001",
      receipt_seq: "15",
      fiscal_sign: "123456789012",
      fiscal_time: "20260305143000",
    },
  ],
  ["a reprint", { ...sale, printed_count: 2 }, null],
];

function nulls(value: unknown, path = "$"): string[] {
  if (value === null || value === undefined) return [path];
  if (Array.isArray(value)) return value.flatMap((v, i) => nulls(v, `${path}[${i}]`));
  if (typeof value === "object") return Object.entries(value as object).flatMap(([k, v]) => nulls(v, `${path}.${k}`));
  return [];
}

describe("receipt document", () => {
  it.each(cases)("%s", async (name, receipt, fiscal) => {
    const doc = receiptDocument(receipt, uz, fiscal);
    expect(nulls(doc)).toEqual([]);
    await expect(JSON.stringify(doc, null, 1) + "\n").toMatchFileSnapshot(
      `golden/receipt-${name.replace(/[^a-z]+/gi, "-")}.json`,
    );
  });

  it("a receipt missing every field still gives strings only", () => {
    const bare = receiptDocument({ id: "x", payload: { items: [{}], payments: [{}] } as ReceiptPayload }, uz, {
      status: "registered",
      qr_url: "https://x",
      terminal_id: null,
      receipt_seq: null,
      fiscal_sign: null,
      fiscal_time: null,
    });
    expect(nulls(bare)).toEqual([]);
    expect(receiptDocument({ id: "y" }, uz).lines.length).toBeGreaterThan(5);
  });

  it("a fiscal result that is not registered prints the internal-receipt line", () => {
    for (const f of [null, { status: "failed", qr_url: null, terminal_id: null, receipt_seq: null, fiscal_sign: null, fiscal_time: null }] as const) {
      const lines = receiptDocument(sale, uz, f).lines;
      expect(lines).toContainEqual({ kind: "center", text: "Ichki chek · fiskal chek emas" });
      expect(lines.some((l) => l.kind === "qr")).toBe(false);
    }
  });

  it("only a sale with a cash payment opens the drawer", () => {
    expect(isCashSale(sale)).toBe(true);
    expect(isCashSale(cases[1][1])).toBe(false);
    expect(isCashSale(cases[2][1])).toBe(false);
  });

  it.each([
    ["20260305143000", "05.03.2026 14:30"],
    ["2026-03-05 14:30", "2026-03-05 14:30"],
    [null, ""],
  ])("fiscal time %j reads %j", (raw, want) => {
    expect(fiscalTimeText(raw)).toBe(want);
  });

  it.each([
    [1000, "10"],
    [1250, "12,5"],
    [1205, "12,05"],
  ])("%i basis points read %s %%", (bp, want) => {
    expect(bpPercent(bp)).toBe(want);
  });
});

describe("fiscal draft", () => {
  it("a sale's draft becomes the core's input, keys in order, no units and no client sale id", () => {
    const draft: FiscalDraft = {
      operation: "sale",
      order_id: "o-1",
      time: "2026-03-05 14:30:00",
      lines: [
        { name: "Non", barcode: "", spic: "10101001001000000", package_code: "1234", owner_type: 0, qty: 2000, line_amount: 1_000_000, discount_amount: 0, vat_bp: 1200 },
        { name: "Suv", barcode: "4780012345678", spic: "10101001001000001", package_code: "55", owner_type: 1, qty: 1000, line_amount: 300_000, discount_amount: 0, vat_bp: 0 },
      ],
      cash_amount: 1_300_000,
      card_amount: 0,
      missing: [],
    };
    const input = fiscalInput(draft);
    expect(JSON.stringify(input)).toBe(
      '{"operation":"sale","order_id":"o-1","time":"2026-03-05 14:30:00","lines":[' +
        '{"name":"Non","barcode":null,"spic":"10101001001000000","package_code":"1234","owner_type":0,"qty":2000,"line_amount":1000000,"discount_amount":0,"vat_bp":1200},' +
        '{"name":"Suv","barcode":"4780012345678","spic":"10101001001000001","package_code":"55","owner_type":1,"qty":1000,"line_amount":300000,"discount_amount":0,"vat_bp":0}],' +
        '"cash_amount":1300000,"card_amount":0}',
    );
  });

  it("a refund's draft carries its return id and the refunded receipt", () => {
    const input = fiscalInput({
      operation: "refund",
      order_id: "o-1",
      return_id: "r-9",
      time: "2026-03-06 10:00:00",
      lines: [],
      cash_amount: 500_000,
      card_amount: 0,
      refund: { terminal_id: "UZ1", receipt_seq: 15, fiscal_time: "20260305143000", fiscal_sign: "123456789012" },
    });
    expect(Object.keys(input)).toEqual(["operation", "order_id", "return_id", "time", "lines", "cash_amount", "card_amount", "refund"]);
    expect(Object.keys(input.refund as object)).toEqual(["terminal_id", "receipt_seq", "fiscal_time", "fiscal_sign"]);
  });

  it("the document key names the refund or the sale", () => {
    expect(fiscalDocKey({ id: "a", order_id: "o-1", return_id: "r-9" })).toBe("refund:r-9");
    expect(fiscalDocKey({ id: "a", order_id: "o-1", return_id: null })).toBe("sale:o-1");
  });
});

describe("a counted receipt's reply", () => {
  const shown: Receipt = { id: "rc-1", printed_count: 0 };
  const printed: Receipt = { id: "rc-1", printed_count: 1 };
  it.each<[string, Receipt | null, Receipt | null]>([
    ["replaces the same receipt still on screen", shown, printed],
    ["leaves a closed receipt closed", null, null],
    ["leaves the next sale's receipt alone", { id: "rc-2", printed_count: 0 }, { id: "rc-2", printed_count: 0 }],
  ])("%s", (_name, before, after) => {
    expect(replaceShown(printed)(before)).toEqual(after);
  });
});
