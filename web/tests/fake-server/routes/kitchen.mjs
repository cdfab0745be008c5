// The kitchen's paths: the tickets of a branch (one per sent batch of an
// order), the queue board, and the kitchen actions on a batch (start, ready,
// served). An action with nothing to change is refused with nothing_to_do, as
// when two cooks press "ready" on one ticket.
import { allowAny, findOrder, restaurantState } from "./floor.mjs";

const ACTIVE = ["new", "preparing", "ready"];

function tickets(state, branchId) {
  const out = [];
  for (const o of state.sales.orders) {
    if (o.branch_id !== branchId || !Array.isArray(o.items) || !o.batches) continue;
    for (const [n, sentAt] of Object.entries(o.batches)) {
      const batch = Number(n);
      const items = o.items.filter((i) => i.batch_no === batch && i.kitchen_status !== "voided");
      if (!items.some((i) => ACTIVE.includes(i.kitchen_status))) continue;
      const waiting = items.filter((i) => i.kitchen_status === "new" || i.kitchen_status === "preparing");
      const status = waiting.length === 0 ? "ready" : waiting.every((i) => i.kitchen_status === "new") && !items.some((i) => i.kitchen_status === "ready") ? "new" : "preparing";
      out.push({
        order_id: o.id, batch_no: batch, status, sent_at: sentAt, table_label: o.table_label ?? null, queue_number: o.queue_number ?? null,
        order_number: o.number, fulfillment_type: o.fulfillment_type, customer_name: o.customer_name ?? null, order_note: o.note ?? null,
        items: items.map((i) => ({
          id: i.id, qty: i.qty, unit: i.unit, name: i.variant_name ? `${i.product_name} · ${i.variant_name}` : i.product_name,
          modifiers: (i.modifiers ?? []).map((m) => m.name), note: i.note, kitchen_status: i.kitchen_status,
        })),
      });
    }
  }
  return out;
}

export async function handle(ctx) {
  const { method, path, url, state, body, send, fail, res } = ctx;
  if (method === "GET" && (path === "/api/v1/store/kitchen/tickets" || path === "/api/v1/store/kitchen/board")) {
    if (!allowAny(ctx, ["kitchen.manage", "orders.read"])) return true;
    restaurantState(state);
    const list = tickets(state, url.searchParams.get("branch_id"));
    if (path.endsWith("/tickets")) send(res, 200, list);
    else {
      const number = (t) => t.queue_number ?? t.order_number;
      const uniq = (xs) => [...new Set(xs)];
      send(res, 200, {
        preparing: uniq(list.filter((t) => t.status !== "ready").map(number)),
        ready: uniq(list.filter((t) => t.status === "ready").map(number)),
      });
    }
    return true;
  }
  const m = /^\/api\/v1\/store\/orders\/([^/]+)\/kitchen$/.exec(path);
  if (method !== "POST" || !m) return false;
  const action = body?.action;
  const who = action === "served" ? ["orders.create", "pos.sell"] : ["kitchen.manage"];
  if (!allowAny(ctx, who)) return true;
  const order = findOrder(state, m[1]);
  if (!order || !Array.isArray(order.items)) {
    fail(res, 404, "not_found", "Buyurtma topilmadi");
    return true;
  }
  const from = { start: ["new"], ready: ["new", "preparing"], served: ["ready"] }[action];
  if (!from || !Number.isSafeInteger(body.batch_no)) {
    fail(res, 422, "invalid_request", "So'rov noto'g'ri");
    return true;
  }
  const to = { start: "preparing", ready: "ready", served: "served" }[action];
  const items = order.items.filter((i) => i.batch_no === body.batch_no && from.includes(i.kitchen_status));
  if (items.length === 0) {
    fail(res, 409, "nothing_to_do", "Bajariladigan ish yo'q");
    return true;
  }
  for (const i of items) i.kitchen_status = to;
  send(res, 200, order);
  return true;
}
