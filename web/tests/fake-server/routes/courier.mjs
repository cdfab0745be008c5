// The courier's paths: the own delivery jobs, active or delivered, and the
// courier's job actions (accept, reject, picked up, delivered with the cash
// counted to the courier, failed with a reason) and the dispatcher's (assign,
// send again after a failure). The rest of the orders live in routes/orders.mjs.
const COURIER_ACTIONS = {
  accept: ["assigned", "accepted"],
  reject: ["assigned", "pending"],
  picked_up: ["accepted", "picked_up"],
  delivered: ["picked_up", "delivered"],
  failed: ["picked_up", "failed"],
};
const ACTIVE = ["assigned", "accepted", "picked_up", "failed"];

function jobView(state, j) {
  const o = state.orders.find((x) => x.id === j.order_id) ?? {};
  return {
    id: j.id, order_id: j.order_id, order_number: o.number, status: j.status, customer_name: o.customer_name,
    customer_phone: o.customer_phone, delivery_address: o.delivery_address, note: o.note, scheduled_for: o.scheduled_for,
    cod_amount: j.cod_amount, failure_reason: j.failure_reason, delivered_at: j.delivered_at,
  };
}

export async function handle(ctx) {
  const { method, path, url, state, body, send, fail, res, user } = ctx;
  if (method === "GET" && path === "/api/v1/store/delivery/jobs") {
    if (!ctx.allow("delivery.perform")) return true;
    const statuses = (url.searchParams.get("statuses") ?? "").split(",").filter(Boolean);
    const mine = state.jobs.filter(
      (j) => j.courier_user_id === user.me.user.id && (statuses.length ? statuses.includes(j.status) : ACTIVE.includes(j.status)),
    );
    send(res, 200, mine.slice(0, Number(url.searchParams.get("limit") ?? 50)).map((j) => jobView(state, j)));
    return true;
  }
  const m = /^\/api\/v1\/store\/delivery\/jobs\/([^/]+)\/actions$/.exec(path);
  if (method !== "POST" || !m) return false;
  // The dispatcher's actions on a job.
  if (body?.action === "assign" || body?.action === "redispatch") {
    if (!ctx.allow("delivery.dispatch")) return true;
    const j = state.jobs.find((x) => x.id === decodeURIComponent(m[1]));
    if (!j) return fail(res, 404, "not_found", "Topshiriq topilmadi"), true;
    if (body.action === "assign") {
      const courier = state.couriers.find((c) => c.id === body.courier_user_id);
      if (!courier) return fail(res, 404, "courier_not_found", "Kuryer topilmadi"), true;
      if (!["pending", "assigned", "accepted"].includes(j.status)) return fail(res, 409, "invalid_transition", "Bajarib bo'lmaydi"), true;
      if (j.courier_user_id === courier.id) return fail(res, 409, "nothing_to_do", "Bu kuryer allaqachon tayinlangan"), true;
      Object.assign(j, { status: "assigned", courier_user_id: courier.id });
    } else {
      if (j.status !== "failed") return fail(res, 409, "invalid_transition", "Bajarib bo'lmaydi"), true;
      Object.assign(j, { status: "pending", courier_user_id: null, failure_reason: null });
    }
    send(res, 200, j);
    return true;
  }
  if (!Object.hasOwn(COURIER_ACTIONS, body?.action)) return false;
  if (!ctx.allow("delivery.perform")) return true;
  const j = state.jobs.find((x) => x.id === decodeURIComponent(m[1]));
  if (!j || j.courier_user_id !== user.me.user.id) return fail(res, 404, "not_found", "Topshiriq topilmadi"), true;
  const [from, to] = COURIER_ACTIONS[body.action];
  if (j.status === to) return fail(res, 409, "nothing_to_do", "Bu amal allaqachon bajarilgan"), true;
  if (j.status !== from) return fail(res, 409, "invalid_transition", "Bu holatda bajarib bo'lmaydi"), true;
  const o = state.orders.find((x) => x.id === j.order_id);
  if (body.action === "failed") {
    const reason = typeof body.reason === "string" ? body.reason.trim() : "";
    if (reason === "") return fail(res, 422, "reason_required", "Sababni yozing"), true;
    j.failure_reason = reason;
    if (o) o.fulfillment_status = "delivery_failed";
  }
  if (body.action === "reject") j.courier_user_id = null;
  if (body.action === "picked_up" && o) o.fulfillment_status = "out_for_delivery";
  if (body.action === "delivered") {
    j.delivered_at = new Date().toISOString();
    const courier = state.couriers.find((c) => c.id === user.me.user.id);
    if (courier) courier.balance_amount += j.cod_amount;
    if (o) Object.assign(o, { status: "completed", fulfillment_status: "handed_over" });
  }
  j.status = to;
  send(res, 200, jobView(state, j));
  return true;
}
