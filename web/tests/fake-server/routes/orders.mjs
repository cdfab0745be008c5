// The fulfilment paths: the queue of pickup and delivery orders, order actions,
// the dispatcher's job actions and the branch's couriers, phone orders, the
// pickup handover at the till and the courier cash settlement. Transitions are
// the server's: an action that does not fit the state is refused
// (`invalid_transition`), one that changes nothing says `nothing_to_do`; a
// settlement above the courier's balance is `settlement_exceeds_balance`.
import { makeReceipt } from "./pos.mjs";

const order = (over) => ({
  id: "o-0", number: 0, status: "placed", fulfillment_type: "pickup", fulfillment_status: "reserved", branch_id: "b-1",
  channel: "phone_operator", customer_name: "", customer_phone: "", delivery_address: null, note: "", scheduled_for: null,
  created_at: "2026-12-14T04:00:00Z", item_count: 1, total_amount: 0, job_id: null, ...over,
});

const job = (over) => ({
  id: "j-0", order_id: "o-0", status: "pending", courier_user_id: null, cod_amount: 0, failure_reason: null,
  delivered_at: null, ...over,
});

export function seed(state) {
  const base = state.users["kassir@nonvoy.uz"].me;
  const branches = base.branches.map((b) => ({ ...b, pickup_enabled: true, default_delivery_fee_amount: 1_500_000 }));
  const me = (id, name, roles, permissions) => ({
    ...base, user: { id, display_name: name }, roles, permissions, branches, modules: ["restaurant", "delivery", "customers"],
  });
  Object.assign(state.users, {
    // A phone operator and dispatcher of the branch's orders.
    "operator@nonvoy.uz": {
      password: "operator-parol-1",
      me: me("u-5", "Nodira", ["manager"], ["orders.read", "orders.manage", "orders.create", "delivery.dispatch"]),
    },
    "kuryer@nonvoy.uz": { password: "kuryer-parol-1", me: me("u-6", "Jasur", ["courier"], ["delivery.perform"]) },
  });
  state.couriers = [
    { id: "u-6", branch_id: "b-1", display_name: "Jasur", phone: "+998935556677", balance_amount: 1_500_050 },
    { id: "u-7", branch_id: "b-1", display_name: "Olim", phone: "+998935550000", balance_amount: 0 },
  ];
  state.orders = [
    order({ id: "o-101", number: 101, customer_name: "Aziza", customer_phone: "+998901112233", item_count: 2, total_amount: 9_000_000 }),
    order({
      id: "o-102", number: 102, status: "confirmed", fulfillment_type: "delivery", fulfillment_status: "preparing",
      customer_name: "Kamola", customer_phone: "+998907778899", delivery_address: "Chilonzor 9, 12-uy", job_id: "j-102",
      total_amount: 6_500_000, item_count: 3,
    }),
    order({ id: "o-103", number: 103, status: "ready", customer_name: "Bobur", customer_phone: "+998909990011", total_amount: 5_000_000 }),
    order({
      id: "o-104", number: 104, status: "confirmed", customer_phone: "+998935550011", scheduled_for: "2026-12-14T13:30:00Z",
      total_amount: 2_000_000,
    }),
    order({ id: "o-105", number: 105, status: "completed", customer_name: "Laylo", total_amount: 1_000_000 }),
    order({
      id: "o-201", number: 201, status: "ready", fulfillment_type: "delivery", customer_name: "Dilnoza",
      customer_phone: "+998901230000", delivery_address: "Yunusobod 4-mavze, 7", note: "3-qavat", job_id: "j-201",
      total_amount: 6_500_000, item_count: 2,
    }),
  ];
  // Delivered two days ago: never among today's figures.
  state.orders.push(order({
    id: "o-190", number: 190, status: "completed", fulfillment_type: "delivery", customer_name: "Eski", job_id: "j-190",
    total_amount: 1_000_000,
  }));
  state.jobs = [
    job({
      id: "j-190", order_id: "o-190", status: "delivered", courier_user_id: "u-6", cod_amount: 1_000_000,
      delivered_at: new Date(Date.now() - 2 * 86_400_000).toISOString(),
    }),
    job({ id: "j-102", order_id: "o-102" }),
    job({ id: "j-201", order_id: "o-201", status: "assigned", courier_user_id: "u-6", cod_amount: 6_500_000 }),
  ];
  state.nextOrderNumber = 300;
}

function courierName(state, id) {
  return state.couriers.find((c) => c.id === id)?.display_name ?? null;
}

export function orderView(state, o) {
  const j = o.job_id ? state.jobs.find((x) => x.id === o.job_id) : null;
  const { job_id: _j, ...rest } = o;
  return { ...rest, job: j ? { id: j.id, status: j.status, courier_name: courierName(state, j.courier_user_id) } : null };
}

const refuse = (status, code, message) => [status, { error: { code, message } }];
const isInt = (v) => Number.isSafeInteger(v);

/** The order actions: the next state, or the refusal. */
function orderAction(state, o, body) {
  const j = o.job_id ? state.jobs.find((x) => x.id === o.job_id) : null;
  switch (body?.action) {
    case "confirm":
      if (o.status !== "placed") return refuse(409, o.status === "confirmed" ? "nothing_to_do" : "invalid_transition", "Bajarib bo'lmaydi");
      o.status = "confirmed";
      return null;
    case "start_preparing":
      if (o.status !== "confirmed") return refuse(409, "invalid_transition", "Bajarib bo'lmaydi");
      if (o.fulfillment_status === "preparing") return refuse(409, "nothing_to_do", "Allaqachon tayyorlanmoqda");
      o.fulfillment_status = "preparing";
      return null;
    case "mark_ready":
      if (o.status !== "confirmed") return refuse(409, o.status === "ready" ? "nothing_to_do" : "invalid_transition", "Bajarib bo'lmaydi");
      o.status = "ready";
      o.fulfillment_status = o.fulfillment_type === "pickup" ? "ready_for_pickup" : o.fulfillment_status;
      return null;
    case "cancel": {
      const reason = typeof body.reason === "string" ? body.reason.trim() : "";
      if (reason === "") return refuse(422, "reason_required", "Sababni yozing");
      if (!["placed", "confirmed", "ready"].includes(o.status) || j?.status === "picked_up") {
        return refuse(409, "invalid_transition", "Bekor qilib bo'lmaydi");
      }
      o.status = "cancelled";
      o.fulfillment_status = "returned";
      if (j) j.status = "cancelled";
      return null;
    }
    default:
      return refuse(422, "invalid_action", "Amal noto'g'ri");
  }
}

function newOrder(ctx) {
  const { state, body, user } = ctx;
  const branch = user.me.branches.find((b) => b.id === body?.branch_id);
  if (!branch) return refuse(422, "invalid_branch", "Filial topilmadi");
  const type = body.fulfillment_type;
  if (!(type === "pickup" && branch.pickup_enabled) && !(type === "delivery" && branch.delivery_enabled)) {
    return refuse(422, "fulfillment_disabled", "Bu filialda bu tur o'chirilgan");
  }
  if (String(body.customer_phone ?? "").replace(/\D/g, "").length < 7) return refuse(422, "invalid_phone", "Telefon noto'g'ri");
  const address = type === "delivery" ? String(body.delivery_address ?? "").trim() : null;
  if (type === "delivery" && (address.length < 5 || !isInt(body.delivery_fee_amount) || body.delivery_fee_amount < 0)) {
    return refuse(422, "invalid_delivery", "Manzil yoki narx noto'g'ri");
  }
  if (body.scheduled_for !== undefined && !Number.isFinite(Date.parse(body.scheduled_for))) {
    return refuse(422, "invalid_time", "Vaqt noto'g'ri");
  }
  if (!Array.isArray(body.items) || body.items.length === 0) return refuse(422, "invalid_items", "Savat bo'sh");
  let subtotal = 0;
  for (const it of body.items) {
    const v = state.catalog.products.flatMap((p) => p.variants ?? []).find((x) => x.id === it?.variant_id);
    if (!v || !isInt(it.qty) || it.qty <= 0) return refuse(422, "unknown_variant", "Mahsulot topilmadi");
    subtotal += Math.round((v.price_amount * it.qty) / 1000);
  }
  const n = state.nextOrderNumber++;
  const o = order({
    id: `o-${n}`, number: n, fulfillment_type: type, customer_phone: body.customer_phone, customer_name: body.customer_name ?? "",
    delivery_address: address, note: body.note ?? "", scheduled_for: body.scheduled_for ?? null, created_at: new Date().toISOString(),
    item_count: body.items.length, total_amount: subtotal + (type === "delivery" ? body.delivery_fee_amount : 0),
  });
  if (type === "delivery") {
    const j = job({ id: `j-${n}`, order_id: o.id, cod_amount: o.total_amount });
    state.jobs.push(j);
    o.job_id = j.id;
  }
  state.orders.push(o);
  return [201, orderView(state, o)];
}

function handover(ctx, o) {
  const { state, body, user } = ctx;
  if (o.fulfillment_type !== "pickup" || o.status !== "ready") return refuse(409, "order_not_ready", "Buyurtma tayyor emas");
  const shift = state.pos.shifts.find((s) => s.id === body?.shift_id);
  if (!shift || shift.status !== "open") return refuse(409, "shift_not_open", "Smena ochiq emas");
  if (shift.user_id !== user.me.user.id) return refuse(403, "shift_not_owned", "Bu smena sizniki emas");
  const payments = Array.isArray(body.payments) ? body.payments : [];
  let paid = 0;
  const rows = [];
  for (const p of payments) {
    if (!["cash", "card", "transfer"].includes(p?.method) || !isInt(p.amount) || p.amount <= 0) {
      return refuse(422, "invalid_payment", "To'lov noto'g'ri");
    }
    paid += p.amount;
    const row = { method: p.method, amount: p.amount };
    if (p.tendered_amount !== undefined) Object.assign(row, { tendered_amount: p.tendered_amount, change_amount: p.tendered_amount - p.amount });
    rows.push(row);
  }
  if (paid !== o.total_amount) return refuse(422, "payment_total_mismatch", "To'lovlar jami buyurtma summasiga teng emas");
  const branch = user.me.branches.find((b) => b.id === o.branch_id) ?? {};
  const items = [{
    name: `Buyurtma № ${o.number}`, qty: 1000, unit: "pcs", unit_price_amount: o.total_amount, discount_amount: 0,
    line_total_amount: o.total_amount, modifiers: [],
  }];
  const receipt = makeReceipt(ctx, {
    branch, shift, type: "pickup", items, subtotal: o.total_amount, service: 0, bp: 0, total: o.total_amount, payments: rows,
  }, {});
  o.status = "completed";
  o.fulfillment_status = "handed_over";
  if (shift.cash) shift.cash.cash_sales_amount += rows.filter((r) => r.method === "cash").reduce((s, r) => s + r.amount, 0);
  return [200, { receipt, order: { id: o.id } }];
}

function settle(ctx) {
  const { state, body, user } = ctx;
  const courier = state.couriers.find((c) => c.id === body?.courier_user_id);
  if (!courier) return refuse(404, "courier_not_found", "Kuryer topilmadi");
  const shift = state.pos.shifts.find((s) => s.id === body.shift_id);
  if (!shift || shift.status !== "open") return refuse(409, "shift_not_open", "Smena ochiq emas");
  if (shift.user_id !== user.me.user.id) return refuse(403, "shift_not_owned", "Bu smena sizniki emas");
  if (!isInt(body.amount) || body.amount <= 0) return refuse(422, "invalid_amount", "Summa noto'g'ri");
  if (body.amount > courier.balance_amount) {
    return refuse(422, "settlement_exceeds_balance", "Summa kuryer qo'lidagi naqddan ko'p");
  }
  courier.balance_amount -= body.amount;
  if (shift.cash) shift.cash.courier_handover_amount += body.amount;
  return [201, { amount: body.amount, balance_amount: courier.balance_amount }];
}

export async function handle(ctx) {
  const { method, path, url, state, body, send, fail, res, user } = ctx;
  const has = (p) => (user?.me.permissions ?? []).includes(p);

  if (method === "GET" && path === "/api/v1/store/queue") {
    if (!has("pos.sell") && !ctx.allow("orders.manage")) return true;
    const statuses = (url.searchParams.get("statuses") ?? "").split(",").filter(Boolean);
    const type = url.searchParams.get("fulfillment_type");
    const list = state.orders.filter(
      (o) => o.branch_id === url.searchParams.get("branch_id") && (statuses.length === 0 || statuses.includes(o.status)) &&
        (!type || o.fulfillment_type === type),
    );
    send(res, 200, list.slice(0, Number(url.searchParams.get("limit") ?? 50)).map((o) => orderView(state, o)));
    return true;
  }
  if (method === "GET" && path === "/api/v1/store/delivery/couriers") {
    if (!has("settlements.receive") && !ctx.allow("delivery.dispatch")) return true;
    send(res, 200, state.couriers.filter((c) => c.branch_id === url.searchParams.get("branch_id")));
    return true;
  }
  if (method === "POST" && path === "/api/v1/store/orders") {
    if (!ctx.allow("orders.create")) return true;
    ctx.idempotent(() => newOrder(ctx));
    return true;
  }
  if (method === "POST" && path === "/api/v1/store/pos/courier-settlements") {
    if (!ctx.allow("settlements.receive")) return true;
    ctx.idempotent(() => settle(ctx));
    return true;
  }
  const act = /^\/api\/v1\/store\/orders\/([^/]+)\/(actions|handover)$/.exec(path);
  if (method === "POST" && act) {
    if (!ctx.allow(act[2] === "handover" ? "pos.sell" : "orders.manage")) return true;
    const o = state.orders.find((x) => x.id === decodeURIComponent(act[1]));
    if (!o) return fail(res, 404, "not_found", "Buyurtma topilmadi"), true;
    if (act[2] === "handover") {
      ctx.idempotent(() => handover(ctx, o));
      return true;
    }
    const refused = orderAction(state, o, body);
    if (refused) return send(res, ...refused), true;
    send(res, 200, orderView(state, o));
    return true;
  }
  return false;
}
