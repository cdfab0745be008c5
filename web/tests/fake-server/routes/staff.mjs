// The staff paths: members with their roles per branch, the roles, creating an
// account with a temporary password, saving, and resetting a password. The
// server's rules: only an owner hands out the owner's role, nobody switches off
// their own sign-in, an e-mail is taken once.
const MEMBERS = "/api/v1/store/members";

const ALL = [
  "reports.read", "pos.sell", "orders.read", "orders.manage", "catalog.read", "catalog.write", "inventory.read",
  "customers.read", "customers.manage", "members.read", "members.manage", "branches.manage", "tables.manage", "devices.manage",
];

export const ROLES = [
  { code: "owner", name: "Owner", permissions: [...ALL, "payroll.pay", "finance.write", "pos.price.override"] },
  { code: "manager", name: "Manager", permissions: ALL.filter((p) => p !== "members.manage").concat("returns.create_without_receipt") },
  { code: "cashier", name: "Cashier", permissions: ["pos.sell", "orders.read"] },
  { code: "auditor", name: "Auditor", permissions: ["reports.read"] },
];

let temp = 0;
const tempPassword = () => `Vaqt-${String(++temp).padStart(4, "0")}-parol`;

export function seed(state) {
  const tenant = { id: "t-1", name: "Nonvoy do'koni", timezone: "Asia/Tashkent", currency: "UZS" };
  const branches = [
    {
      id: "b-1", code: "MRK", name: "Markaz", phone: "+998712000000", address: "Amir Temur 1", is_active: true,
      pos_enabled: true, dine_in_enabled: true, kitchen_enabled: true, pickup_enabled: true, delivery_enabled: false,
      allow_negative_stock: false, receipt_header: "Xush kelibsiz", receipt_footer: "Rahmat!", service_charge_bp: 1250,
      default_delivery_fee_amount: 1_500_000, pickup_hold_minutes: 60,
    },
    {
      id: "b-2", code: "CHL", name: "Chilonzor", phone: null, address: "", is_active: true,
      pos_enabled: true, dine_in_enabled: false, kitchen_enabled: false, pickup_enabled: false, delivery_enabled: false,
      allow_negative_stock: false, receipt_header: "", receipt_footer: "", service_charge_bp: 0,
      default_delivery_fee_amount: 0, pickup_hold_minutes: 30,
    },
  ];
  // The stored branches; /me shows them as the session of each user below.
  state.branches = branches;
  const me = (id, name, roles, permissions, modules) => ({
    tenant, user: { id, display_name: name }, roles, permissions, modules, branches, must_change_password: false,
  });
  Object.assign(state.users, {
    "rahbar@nonvoy.uz": {
      password: "rahbar-parol-1",
      me: me("u-20", "Rustam", ["owner"], ROLES[0].permissions, ["restaurant", "customers", "delivery"]),
    },
    "boshliq@nonvoy.uz": {
      password: "boshliq-parol-1",
      me: // A manager who may manage staff but not read sales.
      me("u-21", "Lola", ["manager"], [...ROLES[1].permissions.filter((p) => !p.startsWith("orders.")), "members.manage"], ["customers"]),
    },
  });
  state.members = [
    {
      id: "m-20", user_id: "u-20", display_name: "Rustam", email: "rahbar@nonvoy.uz", phone: "+998901112233", status: "active",
      must_change_password: false, last_seen_at: "2026-12-13T08:00:00Z",
      assignments: [{ role_code: "owner", role_name: "Owner", branch_id: null, branch_name: null }],
    },
    {
      id: "m-21", user_id: "u-21", display_name: "Lola", email: "boshliq@nonvoy.uz", phone: "", status: "active",
      must_change_password: false, last_seen_at: null,
      assignments: [{ role_code: "manager", role_name: "Manager", branch_id: "b-1", branch_name: "Markaz" }],
    },
    {
      id: "m-2", user_id: "u-2", display_name: "Malika", email: "kassir@nonvoy.uz", phone: "", status: "active",
      must_change_password: true, last_seen_at: null,
      assignments: [{ role_code: "cashier", role_name: "Cashier", branch_id: "b-1", branch_name: "Markaz" }],
    },
  ];
  state.nextMember = 30;
}

const problem = (status, code, message) => [status, { error: { code, message } }];

/** The assignments as the server stores them, or the refusal. */
function assignmentsOf(ctx, list) {
  const { state, user } = ctx;
  if (!Array.isArray(list) || list.length === 0) return { error: problem(400, "role_required", "Kamida bitta rol kerak") };
  const out = [];
  for (const a of list) {
    const role = ROLES.find((r) => r.code === a?.role_code);
    if (!role) return { error: problem(400, "unknown_role", "Rol topilmadi") };
    if (role.code === "owner" && !user.me.roles.includes("owner")) {
      return { error: problem(403, "forbidden", "Egasi rolini faqat egasi beradi") };
    }
    const branch = a.branch_id === null ? null : state.branches.find((b) => b.id === a.branch_id);
    if (branch === undefined) return { error: problem(400, "invalid_request", "Filial topilmadi") };
    if (out.some((o) => o.role_code === role.code && o.branch_id === (branch?.id ?? null))) {
      return { error: problem(400, "duplicate_assignment", "Rol takrorlangan") };
    }
    out.push({ role_code: role.code, role_name: role.name, branch_id: branch?.id ?? null, branch_name: branch?.name ?? null });
  }
  return { value: out };
}

export async function handle(ctx) {
  const { method, path, state, body, send, fail, res } = ctx;
  if (method === "GET" && path === "/api/v1/store/roles") {
    if (!ctx.allow("members.read")) return true;
    send(res, 200, ROLES);
    return true;
  }
  if (path !== MEMBERS && !path.startsWith(MEMBERS + "/")) return false;
  if (method === "GET" && path === MEMBERS) {
    if (!ctx.allow("members.read")) return true;
    send(res, 200, state.members);
    return true;
  }
  if (method === "POST" && path === MEMBERS) {
    if (!ctx.allow("members.manage")) return true;
    ctx.idempotent(() => {
      const name = typeof body?.display_name === "string" ? body.display_name.trim() : "";
      const email = typeof body?.email === "string" ? body.email.trim().toLowerCase() : "";
      if (name === "") return problem(400, "invalid_name", "Ism kiritilmagan");
      if (!/^[^@\s]+@[^@\s]+$/.test(email)) return problem(400, "invalid_request", "Email noto'g'ri");
      if (state.members.some((m) => m.email === email)) return problem(409, "email_taken", "Bu email band");
      const a = assignmentsOf(ctx, body?.assignments);
      if (a.error) return a.error;
      const id = state.nextMember++;
      const password = tempPassword();
      const member = {
        id: `m-${id}`, user_id: `u-${id}`, display_name: name, email, phone: body?.phone ?? "", status: "active",
        must_change_password: true, last_seen_at: null, assignments: a.value,
      };
      state.members.push(member);
      return [201, { member, temporary_password: password }];
    });
    return true;
  }
  const m = /^\/api\/v1\/store\/members\/([^/]+)(\/reset-password)?$/.exec(path);
  if (!m) return false;
  if (!ctx.allow("members.manage")) return true;
  const member = state.members.find((x) => x.id === decodeURIComponent(m[1]));
  if (!member) return fail(res, 404, "not_found", "Topilmadi"), true;
  if (method === "POST" && m[2]) {
    member.must_change_password = true;
    send(res, 200, { temporary_password: tempPassword() });
    return true;
  }
  if (method === "PUT" && !m[2]) {
    if ("email" in (body ?? {})) return fail(res, 400, "invalid_request", "Loginni o'zgartirib bo'lmaydi"), true;
    const name = typeof body?.display_name === "string" ? body.display_name.trim() : "";
    if (name === "") return fail(res, 400, "invalid_name", "Ism kiritilmagan"), true;
    if (!["active", "disabled"].includes(body?.status)) return fail(res, 400, "invalid_request", "Holat noto'g'ri"), true;
    if (body.status === "disabled" && member.user_id === ctx.user.me.user.id) {
      return fail(res, 400, "cannot_disable_self", "O'zingizni o'chira olmaysiz"), true;
    }
    // An owner's account is changed by an owner only.
    if (member.assignments.some((x) => x.role_code === "owner") && !ctx.user.me.roles.includes("owner")) {
      return fail(res, 403, "forbidden", "Ruxsat yo'q"), true;
    }
    const a = assignmentsOf(ctx, body?.assignments);
    if (a.error) return send(res, ...a.error), true;
    Object.assign(member, { display_name: name, phone: body?.phone ?? "", status: body.status, assignments: a.value });
    res.writeHead(204);
    res.end();
    return true;
  }
  return false;
}
