// The restaurant's paths: the floor of a branch, tabs (open, add lines, send to
// the kitchen, void a line, move, cancel, pay). A tab is an order among the
// sales screens' orders, so GET /api/v1/store/orders/{id} and the receipts are
// answered there; the tables and the menu are the shared catalog's, read as the
// cashier's catalog. Refused as the real server refuses: a second tab on a
// table, a closed tab, a busy table, nothing to send, a sent line voided without
// a manager, a discount above the subtotal, payments that miss the total, a
// shift that is not the caller's; the Idempotency-Key rule comes from ctx.idempotent.

import { readPayments } from "./pos.mjs";

const mulDivRound = (a, b, d) => Number((BigInt(a) * BigInt(b) + BigInt(d) / 2n) / BigInt(d));
const isInt = (v) => Number.isSafeInteger(v);
const problem = (status, code, message) => [status, { error: { code, message } }];
const text = (v) => (typeof v === "string" ? v.trim() : "");

const restaurantBranch = {
  id: "b-1", name: "Markaz", dine_in_enabled: true, kitchen_enabled: true, delivery_enabled: false, service_charge_bp: 1000,
};

export function seed(state) {
  const tenant = { id: "t-1", name: "Nonvoy do'koni", timezone: "Asia/Tashkent", currency: "UZS" };
  const me = (id, name, roles, permissions, branches = [restaurantBranch]) => ({
    tenant, user: { id, display_name: name }, roles, permissions, modules: ["restaurant"], branches, must_change_password: false,
  });
  Object.assign(state.users, {
    "ofitsiant@nonvoy.uz": {
      password: "ofitsiant-parol-1",
      me: me("u-30", "Bekzod", ["waiter"], ["orders.read", "orders.create", "pos.sell", "pos.discount.apply", "kitchen.manage"]),
    },
    // A waiter who takes no money and whose session does not know the tabs' branch rate.
    "ofitsiant2@nonvoy.uz": {
      password: "ofitsiant2-parol-1",
      me: me("u-32", "Gulnora", ["waiter"], ["orders.read", "orders.create"]),
    },
    "oshpaz@nonvoy.uz": { password: "oshpaz-parol-1", me: me("u-31", "Nodira", ["kitchen"], ["kitchen.manage"]) },
  });
  state.restaurant = { ready: false, next: 1, branches: { "b-1": restaurantBranch } };
}

/** The other screens' data that the floor shares, completed on first use (their seeds run after this one). */
export function restaurantState(state) {
  const r = state.restaurant;
  if (!r.ready) {
    r.ready = true;
    state.catalog.tables.push(
      { id: "tb-3", branch_id: "b-1", name: "Stol 2", seats: 4, sort: 3, is_active: true },
      { id: "tb-4", branch_id: "b-1", name: "Stol 3", seats: 2, sort: 4, is_active: true },
    );
    const kinds = { "p-osh": "prepared", "p-somsa": "prepared", "p-non": "goods", "p-suv": "goods" };
    for (const p of state.catalog.products) if (kinds[p.id]) p.kind = kinds[p.id];
    state.pos.shifts.push({ id: "s-zal-1", branch_id: "b-1", number: 7, user_id: "u-30", status: "open" });
  }
  return r;
}

export const tabsOf = (state) => state.sales.orders.filter((o) => o.restaurant_tab);
export const findOrder = (state, id) => state.sales.orders.find((o) => o.id === decodeURIComponent(id));

export function recompute(order) {
  const lines = order.items.filter((i) => i.kitchen_status !== "voided");
  order.subtotal_amount = lines.reduce((s, i) => s + i.gross_amount, 0);
  order.service_charge_amount = order.service_charge_bp > 0 ? mulDivRound(order.subtotal_amount, order.service_charge_bp, 10000) : 0;
  order.total_amount = order.subtotal_amount + order.service_charge_amount;
}

export function allowAny(ctx, permissions) {
  if (!ctx.needUser()) return false;
  if (permissions.some((p) => ctx.user.me.permissions.includes(p))) return true;
  ctx.fail(ctx.res, 403, "forbidden", "Ruxsat yo'q");
  return false;
}

const activeTables = (state, branchId) =>
  state.catalog.tables.filter((tb) => tb.branch_id === branchId && tb.is_active).sort((a, b) => a.sort - b.sort);
const openTabAt = (state, tableId) => tabsOf(state).find((o) => o.status === "placed" && o.table_id === tableId);

function floorEntry(state, tb) {
  const tab = openTabAt(state, tb.id);
  const count = (...st) => (tab ? tab.items.filter((i) => st.includes(i.kitchen_status)).length : 0);
  return {
    table: { id: tb.id, name: tb.name, seats: tb.seats },
    tab: tab && {
      order_id: tab.id, guests: tab.guests, total_amount: tab.total_amount, opened_at: tab.created_at,
      opened_by_name: tab.opened_by_name, draft_items: count("draft"), cooking_items: count("new", "preparing"),
      ready_items: count("ready"),
    },
  };
}

function openTab(ctx, r) {
  const { state, body } = ctx;
  const tb = state.catalog.tables.find((x) => x.id === body?.table_id && x.is_active);
  if (!tb) return problem(404, "table_not_found", "Stol topilmadi");
  if (body.guests !== undefined && (!isInt(body.guests) || body.guests < 1 || body.guests > 100)) {
    return problem(422, "invalid_guests", "Mehmonlar soni noto'g'ri");
  }
  if (openTabAt(state, tb.id)) return problem(409, "tab_already_open", "Bu stolda ochiq hisob bor");
  const branch = r.branches[tb.branch_id] ?? {};
  const n = r.next++;
  const order = {
    id: `tab-${n}`, restaurant_tab: true, branch_id: tb.branch_id, number: 500 + n, status: "placed", fulfillment_type: "dine_in",
    table_id: tb.id, table_label: tb.name, guests: body.guests ?? null, created_at: new Date().toISOString(),
    opened_by_name: ctx.user.me.user.display_name, customer_name: null, note: null, service_charge_bp: branch.service_charge_bp ?? 0,
    items: [], subtotal_amount: 0, service_charge_amount: 0, discount_amount: 0, total_amount: 0, payments: [], returns: [],
    receipts: [], fiscal_receipts: [], batches: {},
  };
  state.sales.orders.push(order);
  return [201, { id: order.id }];
}

function addItems(ctx, r, order) {
  const { state, body } = ctx;
  if (order.status !== "placed") return problem(409, "tab_closed", "Hisob yopilgan");
  if (!Array.isArray(body?.items) || body.items.length === 0) return problem(422, "invalid_items", "Qatorlar yo'q");
  const branch = r.branches[order.branch_id] ?? {};
  const added = [];
  for (const it of body.items) {
    const p = state.catalog.products.find((x) => (x.variants ?? []).some((v) => v.id === it?.variant_id));
    if (!p) return problem(422, "unknown_variant", "Mahsulot topilmadi");
    const v = p.variants.find((x) => x.id === it.variant_id);
    if (!isInt(it.qty) || it.qty <= 0 || (!p.allow_fractional && it.qty % 1000 !== 0)) return problem(422, "invalid_qty", "Miqdor noto'g'ri");
    if (it.note !== undefined && (typeof it.note !== "string" || it.note.length > 200)) return problem(422, "invalid_note", "Izoh noto'g'ri");
    const mods = [];
    for (const id of it.modifier_ids ?? []) {
      const g = state.catalog.modifier_groups.find((gr) => (p.modifier_group_ids ?? []).includes(gr.id) && gr.modifiers.some((m) => m.id === id));
      if (!g) return problem(422, "unknown_modifier", "Modifikator topilmadi");
      mods.push(g.modifiers.find((m) => m.id === id));
    }
    const unit = v.price_amount + mods.reduce((s, m) => s + m.price_delta_amount, 0);
    added.push({
      id: `${order.id}-i${order.items.length + added.length + 1}`, product_name: p.name, variant_name: v.name || null,
      modifiers: mods.map((m) => ({ name: m.name })), note: it.note ?? null, qty: it.qty, unit: p.unit, unit_price_amount: unit,
      gross_amount: mulDivRound(unit, it.qty, 1000), kitchen_status: branch.kitchen_enabled ? "draft" : "none", batch_no: 0,
    });
  }
  order.items.push(...added);
  recompute(order);
  return [200, order];
}

function payTab(ctx, order) {
  const { state, body, user } = ctx;
  if (order.status !== "placed") return problem(409, "tab_closed", "Hisob yopilgan");
  if (order.items.some((i) => i.kitchen_status === "draft")) return problem(409, "unsent_items", "Qatorlar oshxonaga yuborilmagan");
  const shift = state.pos.shifts.find((s) => s.id === body?.shift_id);
  if (!shift || shift.status !== "open" || shift.branch_id !== order.branch_id) return problem(409, "shift_not_open", "Smena ochiq emas");
  if (shift.user_id !== user.me.user.id) return problem(403, "shift_not_owned", "Bu smena sizniki emas");
  const discount = body.discount_amount ?? 0;
  if (!isInt(discount) || discount < 0) return problem(422, "invalid_discount", "Chegirma noto'g'ri");
  if (discount > order.subtotal_amount) return problem(422, "discount_exceeds_subtotal", "Chegirma summadan oshmasin");
  const rest = order.subtotal_amount - discount;
  const service = order.service_charge_bp > 0 ? mulDivRound(rest, order.service_charge_bp, 10000) : 0;
  const total = rest + service;
  const read = readPayments(body.payments);
  if (read.error) return read.error;
  const { paid, payments: out } = read;
  if (paid !== total) return problem(422, "payment_total_mismatch", "To'lovlar jami hisob summasiga teng emas");
  const lines = order.items.filter((i) => i.kitchen_status !== "voided");
  const receipt = {
    id: `rc-${order.id}`, kind: "sale", order_id: order.id, return_id: null, printed_count: 0, created_at: new Date().toISOString(),
    payload: {
      kind: "sale", document_number: `T-${order.number}`, order_number: String(order.number), tenant_name: user.me.tenant.name,
      branch_name: "Markaz", branch_address: "Toshkent, Navoiy ko'chasi 12", branch_phone: "+998 71 200 00 00", header: "", footer: "Rahmat!",
      queue_number: null, register_name: "Kassa 1", shift_number: shift.number, cashier_name: user.me.user.display_name,
      issued_at: new Date().toISOString(), timezone: "Asia/Tashkent", currency: "UZS", fulfillment_type: "dine_in",
      table_label: order.table_label,
      items: lines.map((i) => ({
        name: i.variant_name ? `${i.product_name} · ${i.variant_name}` : i.product_name, qty: i.qty, unit: i.unit,
        unit_price_amount: i.unit_price_amount, discount_amount: 0, line_total_amount: i.gross_amount, modifiers: i.modifiers.map((m) => m.name),
      })),
      subtotal_amount: order.subtotal_amount, discount_amount: discount, service_charge_amount: service,
      service_charge_bp: order.service_charge_bp || null, total_amount: total, payments: out, reason: null, fiscal: null,
    },
  };
  state.pos.receipts.set(receipt.id, receipt);
  Object.assign(order, { status: "completed", discount_amount: discount, service_charge_amount: service, total_amount: total, payments: out });
  order.receipts.push({ id: receipt.id, kind: "sale", printed_count: 0 });
  return [201, { receipt }];
}

export async function handle(ctx) {
  const { method, path, url, state, body, send, fail, res } = ctx;
  // The settings ask for inactive tables too, as bare tables.
  if (method === "GET" && path === "/api/v1/store/floor" && url.searchParams.get("include_inactive") === "true") {
    if (!ctx.allow("tables.manage")) return true;
    const branchId = url.searchParams.get("branch_id");
    send(res, 200, state.catalog.tables.filter((tb) => tb.branch_id === branchId).map((table) => ({ table, order: null })));
    return true;
  }
  if (method === "GET" && path === "/api/v1/store/floor") {
    if (!allowAny(ctx, ["orders.read", "orders.create", "pos.sell"])) return true;
    restaurantState(state);
    const branchId = url.searchParams.get("branch_id");
    if (!branchId) fail(res, 422, "branch_required", "Filial tanlanmagan");
    else send(res, 200, activeTables(state, branchId).map((tb) => floorEntry(state, tb)));
    return true;
  }
  if (!path.startsWith("/api/v1/store/tabs")) return false;
  const r = restaurantState(state);
  if (method === "POST" && path === "/api/v1/store/tabs") {
    if (!ctx.allow("orders.create")) return true;
    ctx.idempotent(() => openTab(ctx, r));
    return true;
  }
  const m = /^\/api\/v1\/store\/tabs\/([^/]+)\/(items|send|move|cancel|pay|items\/([^/]+)\/void)$/.exec(path);
  if (method !== "POST" || !m) return false;
  const [, id, action, itemId] = m;
  if (!ctx.allow(action === "pay" ? "pos.sell" : "orders.create")) return true;
  const order = findOrder(state, id);
  if (!order || !order.restaurant_tab) {
    fail(res, 404, "not_found", "Hisob topilmadi");
    return true;
  }
  const answer = ([status, reply]) => send(res, status, reply);
  if (action === "items") ctx.idempotent(() => addItems(ctx, r, order));
  else if (action === "pay") ctx.idempotent(() => payTab(ctx, order));
  else if (order.status !== "placed") answer(problem(409, "tab_closed", "Hisob yopilgan"));
  else if (action === "send") {
    const drafts = order.items.filter((i) => i.kitchen_status === "draft");
    if (drafts.length === 0) answer(problem(409, "nothing_to_do", "Yuboriladigan qator yo'q"));
    else {
      const batch = Math.max(0, ...order.items.map((i) => i.batch_no)) + 1;
      for (const i of drafts) Object.assign(i, { kitchen_status: "new", batch_no: batch });
      order.batches[batch] = new Date().toISOString();
      answer([200, order]);
    }
  } else if (action === "move") {
    const tb = state.catalog.tables.find((x) => x.id === body?.table_id && x.is_active && x.branch_id === order.branch_id);
    if (!tb) answer(problem(404, "table_not_found", "Stol topilmadi"));
    else if (openTabAt(state, tb.id)) answer(problem(409, "table_busy", "Stol band"));
    else {
      Object.assign(order, { table_id: tb.id, table_label: tb.name });
      answer([200, order]);
    }
  } else if (text(body?.reason) === "") answer(problem(422, "reason_required", "Sababni yozing"));
  else if (action === "cancel") {
    order.status = "cancelled";
    for (const i of order.items) if (i.kitchen_status !== "voided") i.kitchen_status = "voided";
    answer([200, order]);
  } else {
    const item = order.items.find((i) => i.id === decodeURIComponent(itemId) && i.kitchen_status !== "voided");
    if (!item) answer(problem(404, "not_found", "Qator topilmadi"));
    else if (!["draft", "none"].includes(item.kitchen_status) && !ctx.user.me.permissions.includes("orders.manage")) {
      answer(problem(403, "manager_required", "Oshxonaga yuborilgan qatorni bekor qilish uchun menejer huquqi kerak"));
    } else {
      item.kitchen_status = "voided";
      recompute(order);
      answer([200, order]);
    }
  }
  return true;
}
