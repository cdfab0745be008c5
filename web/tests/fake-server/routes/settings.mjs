// The store settings' own path: a branch's settings, which take only the fields
// the card edits, each checked. The categories, modifier groups and tables the
// settings also edit are the catalog's (routes/catalog.mjs).
const BRANCH_FIELDS = {
  name: "text", phone: "text", address: "text", receipt_header: "text", receipt_footer: "text",
  pos_enabled: "flag", dine_in_enabled: "flag", kitchen_enabled: "flag", pickup_enabled: "flag", delivery_enabled: "flag",
  allow_negative_stock: "flag", service_charge_bp: "int", default_delivery_fee_amount: "int", pickup_hold_minutes: "int",
};

const problem = (status, code, message) => [status, { error: { code, message } }];
const text = (v) => (typeof v === "string" ? v.trim() : "");

function branchUpdate(body, branch) {
  if (!body || typeof body !== "object") return { error: problem(400, "invalid_request", "So'rov noto'g'ri") };
  const out = {};
  for (const [k, v] of Object.entries(body)) {
    const kind = BRANCH_FIELDS[k];
    if (!kind) return { error: problem(400, "invalid_request", `Maydon o'zgartirilmaydi: ${k}`) };
    if (kind === "flag" && typeof v !== "boolean") return { error: problem(400, "invalid_request", `${k} noto'g'ri`) };
    if (kind === "int" && !Number.isSafeInteger(v)) return { error: problem(400, "invalid_request", `${k} noto'g'ri`) };
    if (kind === "text" && typeof v !== "string") return { error: problem(400, "invalid_request", `${k} noto'g'ri`) };
    out[k] = v;
  }
  if ("name" in out && text(out.name) === "") return { error: problem(400, "invalid_name", "Nomi kiritilmagan") };
  if ("service_charge_bp" in out && (out.service_charge_bp < 0 || out.service_charge_bp > 5000)) {
    return { error: problem(400, "invalid_service_charge", "Xizmat haqi noto'g'ri") };
  }
  if ("pickup_hold_minutes" in out && (out.pickup_hold_minutes < 10 || out.pickup_hold_minutes > 1440)) {
    return { error: problem(400, "invalid_pickup_hold", "Saqlash muddati noto'g'ri") };
  }
  if ("default_delivery_fee_amount" in out && out.default_delivery_fee_amount < 0) {
    return { error: problem(400, "invalid_delivery_fee", "Yetkazish narxi noto'g'ri") };
  }
  if ("phone" in out) out.phone = out.phone.replace(/\s/g, "") || null;
  return { value: { ...branch, ...out } };
}

export async function handle(ctx) {
  const { method, path, state, body, send, fail, res } = ctx;
  const reply = (r) => send(res, ...r);
  const m = /^\/api\/v1\/store\/branches\/([^/]+)$/.exec(path);
  if (m && method === "PUT") {
    if (!ctx.allow("branches.manage")) return true;
    const i = state.branches?.findIndex((b) => b.id === decodeURIComponent(m[1])) ?? -1;
    if (i < 0) return fail(res, 404, "not_found", "Topilmadi"), true;
    const v = branchUpdate(body, state.branches[i]);
    if (v.error) return reply(v.error), true;
    // Every session shares the stored branch records.
    Object.assign(state.branches[i], v.value);
    res.writeHead(204);
    res.end();
    return true;
  }
  return false;
}
