// The customers' paths of the back office: the searchable list with its total,
// one card with its orders, adding (idempotent) and saving, with the server's
// checks on names and phone numbers.
const BASE = "/api/v1/store/customers";

/** "+998 90 123 45 67" as the server keeps it; the empty text or null is no phone; anything else is refused. */
export function normalPhone(v) {
  if (v === null || v === undefined) return { ok: true, value: null };
  if (typeof v !== "string") return { ok: false };
  const s = v.replace(/[\s()-]/g, "");
  if (s === "") return { ok: true, value: null };
  return /^\+998\d{9}$/.test(s) ? { ok: true, value: s } : { ok: false };
}

export function seed(state) {
  state.customers = [
    {
      id: "c-1", name: "Aziza Karimova", phone: "+998901234567", note: "Doimiy mijoz", is_active: true,
      order_count: 3, total_amount: 100_001, last_order_at: "2026-12-10T09:15:00Z",
    },
    { id: "c-2", name: "Bobur Aliyev", phone: null, note: "", is_active: false, order_count: 0, total_amount: 0, last_order_at: null },
  ];
  state.customerOrders = {
    "c-1": [
      { id: "o-11", number: 1041, created_at: "2026-12-10T09:10:00Z", completed_at: "2026-12-10T09:15:00Z", branch_name: "Markaz", status: "completed", total_amount: 50_000 },
      { id: "o-12", number: 1042, created_at: "2026-12-11T12:00:00Z", completed_at: null, branch_name: "Markaz", status: "cancelled", total_amount: 25_000 },
      { id: "o-13", number: 1043, created_at: "2026-12-12T08:00:00Z", completed_at: null, branch_name: "Chilonzor", status: "on_hold", total_amount: 25_001 },
    ],
  };
  state.nextCustomer = 3;
}

function check(state, body, selfId) {
  const name = typeof body?.name === "string" ? body.name.trim() : "";
  if (name === "" || name.length > 120) return { error: [400, "invalid_name", "Ism noto'g'ri"] };
  const phone = normalPhone(body?.phone);
  if (!phone.ok) return { error: [400, "invalid_phone", "Telefon raqami noto'g'ri"] };
  if (phone.value && state.customers.some((c) => c.id !== selfId && c.phone === phone.value)) {
    return { error: [409, "phone_taken", "Bu telefon raqami boshqa mijozda"] };
  }
  const note = typeof body?.note === "string" ? body.note.trim() : "";
  if (note.length > 500) return { error: [400, "note_too_long", "Izoh juda uzun"] };
  return { name, phone: phone.value, note };
}

const problem = ([status, code, message]) => [status, { error: { code, message } }];

export async function handle(ctx) {
  const { method, path, state, body, url, send, fail, res } = ctx;
  if (path !== BASE && !path.startsWith(BASE + "/")) return false;
  if (method === "GET" && path === BASE) {
    if (!ctx.allow("customers.read")) return true;
    const q = (url.searchParams.get("q") ?? "").toLowerCase();
    const digits = q.replace(/\D/g, "");
    const found = state.customers.filter(
      (c) => q === "" || c.name.toLowerCase().includes(q) || (digits !== "" && (c.phone ?? "").includes(digits)),
    );
    const limit = Number(url.searchParams.get("limit") ?? 50);
    const offset = Number(url.searchParams.get("offset") ?? 0);
    send(res, 200, found.slice(offset, offset + limit), { "x-total-count": String(found.length) });
    return true;
  }
  if (method === "POST" && path === BASE) {
    if (!ctx.allow("customers.manage")) return true;
    ctx.idempotent(() => {
      const v = check(state, body);
      if (v.error) return problem(v.error);
      const c = {
        id: `c-${state.nextCustomer++}`, name: v.name, phone: v.phone, note: v.note, is_active: true,
        order_count: 0, total_amount: 0, last_order_at: null,
      };
      state.customers.push(c);
      return [201, c];
    });
    return true;
  }
  const m = /^\/api\/v1\/store\/customers\/([^/]+)$/.exec(path);
  if (!m) return false;
  const c = state.customers.find((x) => x.id === decodeURIComponent(m[1]));
  if (method === "GET") {
    if (!ctx.allow("customers.read")) return true;
    if (!c) return fail(res, 404, "not_found", "Topilmadi"), true;
    send(res, 200, { customer: c, orders: state.customerOrders[c.id] ?? [] });
    return true;
  }
  if (method === "PUT") {
    if (!ctx.allow("customers.manage")) return true;
    if (!c) return fail(res, 404, "not_found", "Topilmadi"), true;
    const v = check(state, body, c.id);
    if (v.error) return send(res, ...problem(v.error)), true;
    if (typeof body?.is_active !== "boolean") return fail(res, 400, "invalid_request", "So'rov noto'g'ri"), true;
    Object.assign(c, { name: v.name, phone: v.phone, note: v.note, is_active: body.is_active });
    send(res, 200, c);
    return true;
  }
  return false;
}
