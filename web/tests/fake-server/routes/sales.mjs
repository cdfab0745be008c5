// The sales screens' paths: the branch's orders for a period with a receipt
// number search, one order with its lines, payments, returns and receipts, a
// receipt, and returns, refused as the real server refuses them (nothing to
// return, more than is left, no reason, a method the order was not paid by);
// the Idempotency-Key rule comes from ctx.idempotent. Also the back-office
// users these screens are tried with.

import { backOfficeMe } from "./admin.mjs";

const ZONE_MS = 5 * 3_600_000; // Tashkent, UTC+5
const shopDay = (iso) => new Date(Date.parse(iso) + ZONE_MS).toISOString().slice(0, 10);

function backOfficeUsers(state) {
  const me = backOfficeMe;
  Object.assign(state.users, {
    // A manager who may change what the back office shows: returns, the catalog, stock.
    "menejer2@nonvoy.uz": {
      password: "menejer2-parol-1",
      me: me("u-20", "Kamola", ["manager"], [
        "orders.read", "returns.create", "pos.sell", "catalog.read", "catalog.write", "inventory.read", "inventory.adjust",
      ], ["fiscal", "product_qr"]),
    },
    // An auditor who may only look.
    "auditor@nonvoy.uz": {
      password: "auditor-parol-1",
      me: me("u-21", "Jasur", ["auditor"], ["orders.read", "catalog.read", "inventory.read"], []),
    },
  });
}

function seedOrders(now) {
  const orders = [];
  for (let i = 1; i <= 120; i++) {
    const created = new Date(now - i * 45 * 60_000).toISOString();
    const total = 1_000_000 + i * 10_000;
    orders.push({
      id: `o-${i}`, branch_id: "b-1", branch_name: "Markaz", number: 2000 + i, sales_channel: "pos", created_at: created,
      cashier_name: i % 3 === 0 ? null : "Malika", status: "completed", fulfillment_type: i % 4 === 0 ? "dine_in" : "immediate_handover",
      table_label: i % 4 === 0 ? "5" : null, fulfillment_status: null, events: [],
      items: [
        {
          id: `o-${i}-a`, product_name: "Non", variant_name: null, modifiers: [], qty: 3000, returned_qty: 0, unit: "pcs",
          unit_price_amount: 500_000, line_total_amount: 1_500_000, refunded_amount: 0,
        },
      ],
      subtotal_amount: total, discount_amount: 0, service_charge_amount: 0, total_amount: total, refunded_amount: 0,
      payment_status: "paid", payments: [{ id: `pm-${i}`, method: "cash", amount: total, tendered_amount: total, change_amount: 0 }],
      returns: [], receipts: [{ id: `rc-o-${i}`, kind: "sale", printed_count: 1 }], fiscal_receipts: [],
    });
  }
  // One order with two lines, a weighed one, paid by cash and card, one piece already returned twice.
  Object.assign(orders[0], {
    number: 2001,
    items: [
      {
        id: "li-non", product_name: "Non", variant_name: null, modifiers: [], qty: 3000, returned_qty: 2000, unit: "pcs",
        unit_price_amount: 500_000, line_total_amount: 1_500_000, refunded_amount: 1_000_000,
      },
      {
        id: "li-gosht", product_name: "Go'sht", variant_name: "Mol", modifiers: [{ name: "Maydalangan" }], qty: 2000, returned_qty: 0,
        unit: "kg", unit_price_amount: 12_000_000, line_total_amount: 24_000_000, refunded_amount: 0,
      },
    ],
    subtotal_amount: 25_500_000, discount_amount: 500_000, total_amount: 25_000_000, refunded_amount: 1_000_000,
    payment_status: "partially_refunded",
    payments: [
      { id: "pm-a", method: "cash", amount: 15_000_000, tendered_amount: 20_000_000, change_amount: 5_000_000 },
      { id: "pm-b", method: "card", amount: 10_000_000, tendered_amount: null, change_amount: 0 },
    ],
    returns: [{ id: "rt-0", number: 7, refund_method: "cash", refund_amount: 1_000_000, created_at: orders[0].created_at, reason: "Eski" }],
    receipts: [{ id: "rc-o-1", kind: "sale", printed_count: 1 }, { id: "rc-rt-0", kind: "return", printed_count: 0 }],
    fiscal_receipts: [
      { id: "fr-1", operation: "sale", terminal_id: "UZ1704", receipt_seq: 55, fiscal_sign: "123456789012", qr_url: "https://ofd.soliq.uz/check?t=UZ1704&r=55" },
      { id: "fr-2", operation: "refund", terminal_id: "UZ1704", receipt_seq: 56, fiscal_sign: "999", qr_url: "javascript:alert(1)" },
    ],
  });
  // A delivery order of another channel, cancelled: no return button.
  Object.assign(orders[1], {
    sales_channel: "telegram_mini_app", status: "cancelled", fulfillment_type: "delivery", customer_name: "Olim",
    customer_phone: "+998 90 123 45 67", delivery_address: "Chilonzor 9", cancel_reason: "Mijoz rad etdi",
    delivery: { job_id: "j-1", status: "failed", courier_name: "Bobur", failure_reason: "Eshik yopiq" },
    events: [
      { field: "payment_status", to_value: "unpaid", created_at: orders[1].created_at, actor_name: null, reason: null },
      { field: "status", to_value: "cancelled", created_at: orders[1].created_at, actor_name: "Kamola", reason: "Mijoz rad etdi" },
    ],
  });
  return orders;
}

function receiptOf(order, kind, id, ret) {
  return {
    id, kind, order_id: order.id, return_id: ret?.id ?? null, printed_count: 0, created_at: order.created_at,
    payload: {
      kind, document_number: ret ? `R-${ret.number}` : `A-${order.number}`, order_number: String(order.number),
      tenant_name: "Nonvoy do'koni", branch_name: order.branch_name, branch_address: "", branch_phone: "", header: "", footer: "",
      queue_number: null, register_name: "Kassa 1", shift_number: 12, cashier_name: order.cashier_name ?? "",
      issued_at: ret?.created_at ?? order.created_at, timezone: "Asia/Tashkent", currency: "UZS",
      fulfillment_type: order.fulfillment_type, table_label: order.table_label ?? null,
      items: (ret?.lines ?? order.items).map((l) => ({
        name: l.product_name, qty: l.qty, unit: l.unit, unit_price_amount: l.unit_price_amount, discount_amount: 0,
        line_total_amount: l.line_total_amount, modifiers: [],
      })),
      subtotal_amount: ret ? ret.refund_amount : order.subtotal_amount, discount_amount: 0, service_charge_amount: 0,
      service_charge_bp: null, total_amount: ret ? ret.refund_amount : order.total_amount,
      payments: ret ? [{ method: ret.refund_method, amount: ret.refund_amount }] : order.payments,
      reason: ret?.reason ?? null, fiscal: null,
    },
  };
}

export function seed(state) {
  backOfficeUsers(state);
  const orders = seedOrders(Date.now());
  state.sales = { orders, returns: 7 };
  for (const o of orders) {
    for (const r of o.receipts) {
      const rec = receiptOf(o, r.kind, r.id, r.kind === "return" ? o.returns[0] : null);
      rec.printed_count = r.printed_count;
      state.pos.receipts.set(r.id, rec);
    }
  }
}

const toRow = (o) => ({
  id: o.id, number: o.number, created_at: o.created_at, fulfillment_type: o.fulfillment_type, table_label: o.table_label,
  cashier_name: o.cashier_name, total_amount: o.total_amount, refunded_amount: o.refunded_amount, payment_status: o.payment_status,
});

function makeReturn(ctx, order) {
  const { state, body } = ctx;
  const bad = (code, message) => [400, { error: { code, message } }];
  if (order.status !== "completed") return [409, { error: { code: "order_not_completed", message: "Buyurtma yakunlanmagan" } }];
  const reason = typeof body?.reason === "string" ? body.reason.trim() : "";
  if (reason === "") return bad("reason_required", "Sababni yozing");
  const methods = order.payments.map((p) => p.method);
  if (!(methods.length === 0 ? body.refund_method === "cash" : methods.includes(body?.refund_method))) {
    return bad("invalid_return", "Qaytarish usuli noto'g'ri");
  }
  const items = Array.isArray(body?.items) ? body.items : [];
  if (items.length === 0) return bad("nothing_to_refund", "Qaytariladigan narsa yo'q");
  const lines = [];
  for (const it of items) {
    const line = order.items.find((l) => l.id === it?.order_item_id);
    if (!line || !Number.isInteger(it.qty) || it.qty <= 0 || it.qty > line.qty - line.returned_qty) {
      return bad("invalid_return_item", "Qaytarish miqdori noto'g'ri");
    }
    if (it.disposition !== "restock" && it.disposition !== "write_off") return bad("invalid_disposition", "Noto'g'ri");
    lines.push({ line, qty: it.qty });
  }
  let refund = 0;
  const retLines = [];
  for (const { line, qty } of lines) {
    const money = Math.round((line.line_total_amount * qty) / line.qty);
    line.returned_qty += qty;
    line.refunded_amount += money;
    refund += money;
    retLines.push({ ...line, qty, line_total_amount: money });
  }
  state.sales.returns += 1;
  const ret = {
    id: `rt-${state.sales.returns}`, number: state.sales.returns, refund_method: body.refund_method, refund_amount: refund,
    created_at: new Date().toISOString(), reason, lines: retLines,
  };
  order.returns.push({ ...ret, lines: undefined });
  order.refunded_amount += refund;
  order.payment_status = order.refunded_amount >= order.total_amount ? "refunded" : "partially_refunded";
  const receipt = receiptOf(order, "return", `rc-${ret.id}`, ret);
  state.pos.receipts.set(receipt.id, receipt);
  order.receipts.push({ id: receipt.id, kind: "return", printed_count: 0 });
  state.sales.lastReturn = { order: order.id, body, ret };
  return [201, { order, receipt }];
}

export async function handle(ctx) {
  const { method, path, url, state, send, fail, res } = ctx;
  if (method === "GET" && path === "/api/v1/store/orders") {
    if (!ctx.allow("orders.read")) return true;
    const q = url.searchParams;
    const limit = Number(q.get("limit") ?? 50);
    const offset = Number(q.get("offset") ?? 0);
    const number = q.get("number");
    const rows = state.sales.orders.filter(
      (o) =>
        o.branch_id === q.get("branch_id") &&
        shopDay(o.created_at) >= (q.get("from") ?? "") &&
        shopDay(o.created_at) <= (q.get("to") ?? "9999") &&
        (number === null || String(o.number) === number),
    );
    send(res, 200, { items: rows.slice(offset, offset + limit).map(toRow), total: rows.length });
    return true;
  }
  const one = /^\/api\/v1\/store\/orders\/([^/]+)$/.exec(path);
  if (method === "GET" && one) {
    if (!ctx.allow("orders.read")) return true;
    const order = state.sales.orders.find((o) => o.id === decodeURIComponent(one[1]));
    if (!order) fail(res, 404, "not_found", "Buyurtma topilmadi");
    else send(res, 200, order);
    return true;
  }
  const returns = /^\/api\/v1\/store\/orders\/([^/]+)\/returns$/.exec(path);
  if (method === "POST" && returns) {
    if (!ctx.allow("returns.create")) return true;
    const order = state.sales.orders.find((o) => o.id === decodeURIComponent(returns[1]));
    if (!order) fail(res, 404, "not_found", "Buyurtma topilmadi");
    else ctx.idempotent(() => makeReturn(ctx, order));
    return true;
  }
  const receipt = /^\/api\/v1\/store\/receipts\/([^/]+)$/.exec(path);
  if (method === "GET" && receipt) {
    if (!ctx.allow("orders.read")) return true;
    const r = state.pos.receipts.get(decodeURIComponent(receipt[1]));
    if (!r) fail(res, 404, "not_found", "Chek topilmadi");
    else send(res, 200, r);
    return true;
  }
  return false;
}

/** The fiscal draft of a return, or null when the return is not known (the path is the till's, routes/pos.mjs). */
export function refundDraft(state, returnId) {
  const ret = state.sales.lastReturn;
  if (!ret || ret.ret.id !== returnId) return null;
  return {
    operation: "refund", order_id: ret.order, return_id: ret.ret.id, time: "2026-03-05 15:00:00",
    lines: ret.ret.lines.map((l) => ({
      name: l.product_name, barcode: null, spic: "10101001001000000", package_code: "1234", owner_type: 0,
      qty: l.qty, line_amount: l.line_total_amount, discount_amount: 0, vat_bp: 0,
    })),
    cash_amount: ret.ret.refund_method === "cash" ? ret.ret.refund_amount : 0,
    card_amount: ret.ret.refund_method === "cash" ? 0 : ret.ret.refund_amount,
    // The original sale's fiscal time as the module wrote it: 14 digits.
    refund: { terminal_id: "UZ1704", receipt_seq: 55, fiscal_time: "20260305143000", fiscal_sign: "123456789012" },
    missing: [],
  };
}
