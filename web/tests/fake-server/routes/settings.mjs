// The store settings' paths: a branch's settings, categories, modifier groups and
// a branch's tables (the floor with inactive tables). Each write checks its
// permission and its fields; a branch takes only the fields its card edits.
const BRANCH_FIELDS = {
  name: "text", phone: "text", address: "text", receipt_header: "text", receipt_footer: "text",
  pos_enabled: "flag", dine_in_enabled: "flag", kitchen_enabled: "flag", pickup_enabled: "flag", delivery_enabled: "flag",
  allow_negative_stock: "flag", service_charge_bp: "int", default_delivery_fee_amount: "int", pickup_hold_minutes: "int",
};

export function seed(state) {
  state.categories = [
    { id: "cat-1", name: "Non", sort: 0, is_active: true, parent_id: null },
    { id: "cat-2", name: "Ichimliklar", sort: 1, is_active: false },
  ];
  state.modifierGroups = [
    {
      id: "g-1", name: "Garnir", min_select: 1, max_select: 1,
      modifiers: [
        { id: "md-1", name: "Guruch", price_delta_amount: 0, is_active: true },
        { id: "md-2", name: "Qazi", price_delta_amount: 800_000, is_active: true },
        { id: "md-3", name: "Eski", price_delta_amount: 100, is_active: false },
      ],
    },
  ];
  state.tables = [
    { id: "tb-1", branch_id: "b-1", name: "Stol 1", seats: 4, sort: 1, is_active: true },
    { id: "tb-2", branch_id: "b-1", name: "Terrasa", seats: 6, sort: 2, is_active: false },
  ];
  state.nextSettingsId = 10;
}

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

function groupOf(body, old) {
  const name = text(body?.name);
  const min = body?.min_select;
  const max = body?.max_select;
  if (name === "") return { error: problem(400, "invalid_name", "Nomi kiritilmagan") };
  if (!Number.isInteger(min) || !Number.isInteger(max) || min < 0 || min > max || max < 1 || max > 20) {
    return { error: problem(400, "invalid_select_range", "Tanlov chegarasi noto'g'ri") };
  }
  const mods = Array.isArray(body?.modifiers) ? body.modifiers : null;
  if (!mods || mods.some((m) => text(m?.name) === "" || !Number.isSafeInteger(m?.price_delta_amount) || m.price_delta_amount < 0)) {
    return { error: problem(400, "invalid_modifier", "Variant noto'g'ri") };
  }
  const kept = old?.modifiers ?? [];
  const sent = new Set(mods.map((m) => m.id).filter(Boolean));
  const modifiers = [
    ...mods.map((m) => ({ id: m.id ?? `md-${Math.random().toString(36).slice(2, 8)}`, name: text(m.name), price_delta_amount: m.price_delta_amount, is_active: m.is_active !== false })),
    // What the dialog did not send stays, switched off.
    ...kept.filter((m) => !sent.has(m.id)).map((m) => ({ ...m, is_active: false })),
  ];
  return { value: { name, min_select: min, max_select: max, modifiers } };
}

const seatsOk = (n) => Number.isInteger(n) && n >= 1 && n <= 50;

export async function handle(ctx) {
  const { method, path, state, body, url, send, fail, res } = ctx;
  const reply = (r) => send(res, ...r);
  let m = /^\/api\/v1\/store\/branches\/([^/]+)$/.exec(path);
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
  if (path === "/api/v1/store/categories") {
    if (method === "GET") {
      if (!ctx.allow("catalog.read")) return true;
      send(res, 200, state.categories);
      return true;
    }
    if (method === "POST") {
      if (!ctx.allow("catalog.write")) return true;
      ctx.idempotent(() => {
        if (text(body?.name) === "") return problem(400, "invalid_name", "Nomi kiritilmagan");
        if (!Number.isInteger(body?.sort) || body.sort < 0) return problem(400, "invalid_sort", "Tartib noto'g'ri");
        const c = { id: `cat-${state.nextSettingsId++}`, name: text(body.name), sort: body.sort, is_active: true, parent_id: null };
        state.categories.push(c);
        return [201, c];
      });
      return true;
    }
  }
  m = /^\/api\/v1\/store\/categories\/([^/]+)$/.exec(path);
  if (m && method === "PUT") {
    if (!ctx.allow("catalog.write")) return true;
    const c = state.categories.find((x) => x.id === decodeURIComponent(m[1]));
    if (!c) return fail(res, 404, "not_found", "Topilmadi"), true;
    if (text(body?.name) === "" || typeof body?.is_active !== "boolean" || !("parent_id" in body)) {
      return fail(res, 400, "invalid_request", "So'rov noto'g'ri"), true;
    }
    Object.assign(c, { name: text(body.name), sort: body.sort, is_active: body.is_active, parent_id: body.parent_id });
    send(res, 200, c);
    return true;
  }
  if (path === "/api/v1/store/modifier-groups") {
    if (method === "GET") {
      if (!ctx.allow("catalog.read")) return true;
      send(res, 200, state.modifierGroups);
      return true;
    }
    if (method === "POST") {
      if (!ctx.allow("catalog.write")) return true;
      ctx.idempotent(() => {
        const v = groupOf(body);
        if (v.error) return v.error;
        const g = { id: `g-${state.nextSettingsId++}`, ...v.value };
        state.modifierGroups.push(g);
        return [201, g];
      });
      return true;
    }
  }
  m = /^\/api\/v1\/store\/modifier-groups\/([^/]+)$/.exec(path);
  if (m && method === "PUT") {
    if (!ctx.allow("catalog.write")) return true;
    const g = state.modifierGroups.find((x) => x.id === decodeURIComponent(m[1]));
    if (!g) return fail(res, 404, "not_found", "Topilmadi"), true;
    const v = groupOf(body, g);
    if (v.error) return reply(v.error), true;
    Object.assign(g, v.value);
    send(res, 200, g);
    return true;
  }
  // The settings' view of the floor: every table of the branch, inactive ones too.
  if (method === "GET" && path === "/api/v1/store/floor" && url.searchParams.get("include_inactive") === "true") {
    if (!ctx.allow("tables.manage")) return true;
    const branchId = url.searchParams.get("branch_id");
    send(res, 200, state.tables.filter((tb) => tb.branch_id === branchId).map((table) => ({ table, order: null })));
    return true;
  }
  if (method === "POST" && path === "/api/v1/store/tables") {
    if (!ctx.allow("tables.manage")) return true;
    ctx.idempotent(() => {
      if (!state.branches?.some((b) => b.id === body?.branch_id)) return problem(400, "branch_required", "Filial kerak");
      if (text(body?.name) === "") return problem(400, "invalid_name", "Nomi kiritilmagan");
      if (!seatsOk(body?.seats)) return problem(400, "invalid_seats", "O'rinlar soni noto'g'ri");
      if (state.tables.some((tb) => tb.branch_id === body.branch_id && tb.name === text(body.name))) {
        return problem(409, "duplicate_table", "Bunday stol bor");
      }
      const tb = { id: `tb-${state.nextSettingsId++}`, branch_id: body.branch_id, name: text(body.name), seats: body.seats, sort: body.sort, is_active: true };
      state.tables.push(tb);
      return [201, tb];
    });
    return true;
  }
  m = /^\/api\/v1\/store\/tables\/([^/]+)$/.exec(path);
  if (m && method === "PUT") {
    if (!ctx.allow("tables.manage")) return true;
    const tb = state.tables.find((x) => x.id === decodeURIComponent(m[1]));
    if (!tb) return fail(res, 404, "not_found", "Topilmadi"), true;
    if (text(body?.name) === "" || !seatsOk(body?.seats) || typeof body?.is_active !== "boolean") {
      return fail(res, 400, "invalid_request", "So'rov noto'g'ri"), true;
    }
    Object.assign(tb, { name: text(body.name), seats: body.seats, sort: body.sort, is_active: body.is_active });
    send(res, 200, tb);
    return true;
  }
  return false;
}
