// The cashier's paths: the open shifts of the signed-in user, the branch's POS
// catalog with stock, code lookup, sales with their receipts, the print count
// and the fiscal draft. A sale is refused as the real server refuses it:
// unknown variant or modifier, stock, payments that miss the total, a bad
// tendered amount, a shift that is not the caller's; the Idempotency-Key
// rule comes from ctx.idempotent.

import { findVariant, posCatalog } from "./catalog.mjs";
import { refundDraft } from "./sales.mjs";

export function seed(state) {
  state.pos = {
    // Codes the catalog does not carry but the server knows (a second barcode of a variant).
    aliases: { "ALT-777": { product_id: "p-non", variant_id: "v-non" } },
    shifts: [
      { id: "s-1", branch_id: "b-1", number: 12, user_id: "u-2", status: "open" },
      { id: "s-9", branch_id: "b-1", number: 3, user_id: "u-1", status: "open" },
      { id: "s-3", branch_id: "b-1", number: 4, user_id: "u-3", status: "open" },
    ],
    sales: [],
    receipts: new Map(),
    // What the fiscal draft lacks, by order id (the fiscal tests set it).
    missing: [],
  };
}

const mulDivRound = (a, b, d) => Number((BigInt(a) * BigInt(b) + BigInt(d) / 2n) / BigInt(d));
const isInt = (v) => Number.isSafeInteger(v);

/** The payments of a sale or a tab as the server reads them, or the refusal of the first bad one. */
export function readPayments(payments) {
  const err = (code, message) => ({ error: [422, { error: { code, message } }] });
  if (!Array.isArray(payments)) return err("invalid_payments", "To'lovlar noto'g'ri");
  let paid = 0;
  const out = [];
  for (const pay of payments) {
    if (!["cash", "card", "transfer"].includes(pay?.method) || !isInt(pay.amount) || pay.amount <= 0) {
      return err("invalid_payment", "To'lov noto'g'ri");
    }
    paid += pay.amount;
    const row = { method: pay.method, amount: pay.amount };
    if (pay.tendered_amount !== undefined) {
      if (pay.method !== "cash" || !isInt(pay.tendered_amount) || pay.tendered_amount < pay.amount) {
        return err("invalid_tendered", "Berilgan summa noto'g'ri");
      }
      row.tendered_amount = pay.tendered_amount;
      row.change_amount = pay.tendered_amount - pay.amount;
    }
    out.push(row);
  }
  return { paid, payments: out };
}

function priceSale(ctx, body) {
  const { state, user } = ctx;
  const pos = state.pos;
  const err = (status, code, message) => ({ error: [status, { error: { code, message } }] });
  const shift = pos.shifts.find((s) => s.id === body?.shift_id);
  if (!shift || shift.status !== "open") return err(409, "shift_not_open", "Smena ochiq emas");
  if (shift.user_id !== user.me.user.id) return err(403, "shift_not_owned", "Bu smena sizniki emas");
  const branch = (user.me.branches ?? []).find((b) => b.id === shift.branch_id) ?? {};
  const type = body.fulfillment_type;
  if (type !== "dine_in" && type !== "immediate_handover") return err(422, "invalid_fulfillment_type", "Topshirish turi noto'g'ri");
  if (type === "dine_in" && !branch.dine_in_enabled) return err(422, "dine_in_disabled", "Zalda xizmat o'chirilgan");
  if (!Array.isArray(body.items) || body.items.length === 0) return err(422, "invalid_items", "Savat bo'sh");
  const groups = state.catalog.modifier_groups;
  const need = new Map();
  const items = [];
  let subtotal = 0;
  for (const it of body.items) {
    const hit = findVariant(state.catalog, it?.variant_id);
    if (!hit || !hit.p.is_active || !hit.v.is_active) return err(422, "unknown_variant", "Mahsulot topilmadi");
    const { p, v } = hit;
    if (!isInt(it.qty) || it.qty <= 0 || (!p.allow_fractional && it.qty % 1000 !== 0)) {
      return err(422, "invalid_qty", "Miqdor noto'g'ri");
    }
    const mods = [];
    for (const id of it.modifier_ids ?? []) {
      const g = groups.find((gr) => (p.modifier_group_ids ?? []).includes(gr.id) && gr.modifiers.some((m) => m.id === id && m.is_active));
      if (!g) return err(422, "unknown_modifier", "Modifikator topilmadi");
      mods.push(g.modifiers.find((m) => m.id === id));
    }
    const unitPrice = v.price_amount + mods.reduce((s, m) => s + m.price_delta_amount, 0);
    const line = mulDivRound(unitPrice, it.qty, 1000);
    subtotal += line;
    if (p.track_stock) need.set(v.id, (need.get(v.id) ?? 0) + it.qty);
    items.push({
      name: v.name ? `${p.name} · ${v.name}` : p.name, qty: it.qty, unit: p.unit, unit_price_amount: unitPrice,
      discount_amount: 0, line_total_amount: line, modifiers: mods.map((m) => m.name), variant: v,
    });
  }
  for (const [id, qty] of need) {
    const { p, v } = findVariant(state.catalog, id);
    if (qty > v.available_qty) return err(409, "insufficient_stock", `Omborda yetarli emas: ${p.name}`);
  }
  const bp = type === "dine_in" && isInt(branch.service_charge_bp) ? branch.service_charge_bp : 0;
  const service = bp > 0 ? mulDivRound(subtotal, bp, 10000) : 0;
  const total = subtotal + service;
  const read = readPayments(body.payments);
  if (read.error) return read;
  const { paid, payments: out } = read;
  if (paid !== total) return err(422, "payment_total_mismatch", "To'lovlar jami savdo summasiga teng emas");
  return { shift, branch, type, items, need, subtotal, bp, service, total, payments: out };
}

export function makeReceipt(ctx, priced, body) {
  const pos = ctx.state.pos;
  const n = pos.sales.length + 1;
  const orderId = `o-${n}`;
  const receipt = {
    id: `rc-${n}`, kind: "sale", order_id: orderId, return_id: null, printed_count: 0, created_at: "2026-03-05T09:30:00Z",
    payload: {
      kind: "sale", document_number: `A-${1000 + n}`, order_number: String(1000 + n), tenant_name: ctx.user.me.tenant.name,
      branch_name: priced.branch.name ?? "", branch_address: "Toshkent, Navoiy ko'chasi 12", branch_phone: "+998 71 200 00 00",
      header: "", footer: "Rahmat!", queue_number: null, register_name: "Kassa 1", shift_number: priced.shift.number,
      cashier_name: ctx.user.me.user.display_name, issued_at: "2026-03-05T09:30:00Z", timezone: "Asia/Tashkent", currency: "UZS",
      fulfillment_type: priced.type, table_label: body.table_label ?? null,
      items: priced.items.map(({ variant: _v, ...item }) => item),
      subtotal_amount: priced.subtotal, discount_amount: 0, service_charge_amount: priced.service,
      service_charge_bp: priced.bp > 0 ? priced.bp : null, total_amount: priced.total, payments: priced.payments,
      reason: null, fiscal: null,
    },
  };
  pos.sales.push({ orderId, body, priced });
  pos.receipts.set(receipt.id, receipt);
  return receipt;
}

/** A paid tab's sale as the fiscal draft reads one, from its receipt. */
function paidTab(pos, orderId) {
  const r = [...pos.receipts.values()].find((r) => r.order_id === orderId && r.kind === "sale")?.payload;
  return r && { orderId, priced: { items: r.items, payments: r.payments, service: r.service_charge_amount, total: r.total_amount } };
}

export async function handle(ctx) {
  const { method, path, url, state, body, send, fail } = ctx;
  if (!path.startsWith("/api/v1/store/pos/") && !path.startsWith("/api/v1/store/receipts/") && path !== "/api/v1/device/fiscal-draft") {
    return false;
  }
  const pos = state.pos;

  if (method === "GET" && path === "/api/v1/store/pos/shifts/mine") {
    if (!ctx.allow("pos.sell")) return true;
    const mine = pos.shifts.filter((s) => s.user_id === ctx.user.me.user.id && s.status === "open");
    send(ctx.res, 200, mine.map(({ id, branch_id, number }) => ({ id, branch_id, number })));
    return true;
  }
  if (method === "GET" && path === "/api/v1/store/pos/catalog") {
    // A phone operator reads the catalog without selling at the till.
    const takesOrders = (ctx.user?.me.permissions ?? []).includes("orders.create");
    if (!ctx.allow(takesOrders ? "orders.create" : "pos.sell")) return true;
    if (!url.searchParams.get("branch_id")) {
      fail(ctx.res, 422, "branch_required", "Filial tanlanmagan");
      return true;
    }
    send(ctx.res, 200, posCatalog(state.catalog));
    return true;
  }
  if (method === "GET" && path === "/api/v1/store/pos/lookup") {
    if (!ctx.allow("pos.sell")) return true;
    const code = url.searchParams.get("code") ?? "";
    const hit = pos.aliases[code];
    if (!hit) fail(ctx.res, 404, "not_found", "Topilmadi");
    else send(ctx.res, 200, hit);
    return true;
  }
  if (method === "POST" && path === "/api/v1/store/pos/sales") {
    if (!ctx.allow("pos.sell")) return true;
    ctx.idempotent(() => {
      const priced = priceSale(ctx, body);
      if (priced.error) return priced.error;
      for (const [id, qty] of priced.need) findVariant(state.catalog, id).v.available_qty -= qty;
      return [201, { receipt: makeReceipt(ctx, priced, body) }];
    });
    return true;
  }
  const printed = /^\/api\/v1\/store\/receipts\/([^/]+)\/printed$/.exec(path);
  if (method === "POST" && printed) {
    if (!ctx.allow("pos.sell")) return true;
    const receipt = pos.receipts.get(decodeURIComponent(printed[1]));
    if (!receipt) {
      fail(ctx.res, 404, "not_found", "Chek topilmadi");
      return true;
    }
    // A count asked again under its key (its answer lost) is answered again, not counted twice.
    ctx.idempotent(() => {
      receipt.printed_count += 1;
      return [200, { ...receipt }];
    });
    return true;
  }
  if (method === "GET" && path === "/api/v1/device/fiscal-draft") {
    if (!ctx.needUser()) return true;
    const returnId = url.searchParams.get("return_id");
    if (returnId) {
      const draft = refundDraft(state, returnId);
      if (!draft) fail(ctx.res, 404, "not_found", "Qaytarish topilmadi");
      else send(ctx.res, 200, draft);
      return true;
    }
    const sale = pos.sales.find((s) => s.orderId === url.searchParams.get("order_id")) ?? paidTab(pos, url.searchParams.get("order_id"));
    if (!sale) {
      fail(ctx.res, 404, "not_found", "Buyurtma topilmadi");
      return true;
    }
    const cash = sale.priced.payments.filter((p) => p.method === "cash").reduce((s, p) => s + p.amount, 0);
    const lines = sale.priced.items.map((it) => ({
      name: it.name, barcode: it.variant?.barcode ?? null, spic: "10101001001000000", package_code: "1234",
      owner_type: 0, qty: it.qty, line_amount: it.line_total_amount, discount_amount: 0, vat_bp: 1200,
    }));
    // The service charge of a meal in the hall is paid too, so the receipt carries it as a service line.
    if (sale.priced.service > 0) {
      lines.push({
        name: "Xizmat haqi", barcode: null, spic: "10112006002000000", package_code: "1234",
        owner_type: 0, qty: 1000, line_amount: sale.priced.service, discount_amount: 0, vat_bp: 1200,
      });
    }
    send(ctx.res, 200, {
      operation: "sale", order_id: sale.orderId, time: "2026-03-05 14:30:00",
      lines, cash_amount: cash, card_amount: sale.priced.total - cash, missing: pos.missing,
    });
    return true;
  }
  return false;
}
