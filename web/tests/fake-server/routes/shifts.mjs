// The till's shift paths: opening, the report, cash movements and closing,
// with the cash totals a report carries; the list of open shifts and its
// path are the cashier's (routes/pos.mjs).
const SHIFTS = "/api/v1/store/pos/shifts";

export function report(shift) {
  const c = shift.cash;
  const expected = c.opening_float_amount + c.cash_sales_amount - c.cash_refunds_amount + c.cash_in_amount -
    c.cash_out_amount + c.courier_handover_amount;
  return {
    shift: {
      id: shift.id, number: shift.number, status: shift.status, register_name: shift.register_name,
      opened_by_name: shift.opened_by_name, opened_at: shift.opened_at, closed_at: shift.closed_at,
      counted_cash_amount: shift.counted_cash_amount, variance_amount: shift.variance_amount,
      close_note: shift.close_note,
    },
    sales: { orders: 2, subtotal_amount: 3_000_000, discount_amount: 0, service_charge_amount: 0, total_amount: 3_000_000 },
    payments: [
      { method: "cash", count: 1, amount: 1_000_000 },
      { method: "card", count: 1, amount: 2_000_000 },
    ],
    refunds: [],
    cash: { ...c, expected_amount: expected },
  };
}

const blankCash = () => ({
  opening_float_amount: 0, cash_sales_amount: 1_000_000, cash_refunds_amount: 0, cash_in_amount: 0,
  cash_out_amount: 0, courier_handover_amount: 0,
});

/** What a report needs beyond the open-shift list's id, branch, number, owner and status. */
function withReport(shift) {
  return Object.assign(shift, {
    register_name: shift.register_name ?? "Kassa 1", opened_by_name: shift.opened_by_name ?? "Malika",
    opened_at: shift.opened_at ?? "2026-12-14T04:00:00Z", closed_at: shift.closed_at ?? null,
    counted_cash_amount: shift.counted_cash_amount ?? null, variance_amount: shift.variance_amount ?? null,
    close_note: shift.close_note ?? null, cash: shift.cash ?? blankCash(),
  });
}

// One list of shifts with the cashier's paths (state.pos.shifts, seeded before this module).
export function seed(state) {
  for (const r of state.registers) r.branch_id ??= "b-1";
  state.pos ??= { shifts: [] };
  for (const s of state.pos.shifts) withReport(s);
  state.nextShiftNumber = 20;
  for (const u of Object.values(state.users)) {
    if (u.me.permissions.includes("pos.sell")) {
      u.me = { ...u.me, permissions: [...u.me.permissions, "pos.cash.move", "pos.shift.close"] };
    }
  }
}

/** Takes away the user's open shifts, so that the till offers to open one. */
export function closeShiftsOf(state, userId) {
  state.pos.shifts = state.pos.shifts.filter((s) => s.user_id !== userId);
}

export function addShift(state, over = {}) {
  const shift = withReport({
    id: `sh-${state.nextShiftNumber}`, number: state.nextShiftNumber++, branch_id: "b-1", user_id: "u-2",
    status: "open", ...over,
  });
  state.pos.shifts.push(shift);
  return shift;
}

export async function handle(ctx) {
  const { method, path, state, body, send, fail } = ctx;
  if (!path.startsWith(SHIFTS)) return false;
  if (method === "POST" && path === SHIFTS) {
    if (!ctx.allow("pos.sell")) return true;
    const reg = state.registers.find((r) => r.id === body?.register_id && r.is_active);
    if (!reg) return fail(ctx.res, 400, "invalid_register", "Zaviv topilmadi"), true;
    const amount = body?.opening_float_amount;
    if (!Number.isSafeInteger(amount) || amount < 0) return fail(ctx.res, 400, "invalid_amount", "Summa noto'g'ri"), true;
    if (state.pos.shifts.some((s) => s.status === "open" && s.user_id === ctx.user.me.user.id)) {
      return fail(ctx.res, 409, "shift_already_open", "Sizda ochiq smena bor"), true;
    }
    const s = addShift(state, {
      branch_id: reg.branch_id, register_id: reg.id, register_name: reg.name, user_id: ctx.user.me.user.id,
      opened_by_name: ctx.user.me.user.display_name,
      cash: { opening_float_amount: amount, cash_sales_amount: 0, cash_refunds_amount: 0,
        cash_in_amount: 0, cash_out_amount: 0, courier_handover_amount: 0 },
    });
    send(ctx.res, 201, { id: s.id, number: s.number });
    return true;
  }
  const m = /^\/api\/v1\/store\/pos\/shifts\/([^/]+)(\/cash-movements|\/close)?$/.exec(path);
  // The list of one's open shifts ("mine") is the cashier's path.
  if (!m || m[1] === "mine") return false;
  const shift = state.pos.shifts.find((s) => s.id === decodeURIComponent(m[1]));
  if (!shift) return fail(ctx.res, 404, "not_found", "Topilmadi"), true;
  if (method === "GET" && !m[2]) {
    if (!ctx.needUser()) return true;
    send(ctx.res, 200, report(shift));
    return true;
  }
  if (method === "POST" && m[2] === "/cash-movements") {
    if (!ctx.allow("pos.cash.move")) return true;
    ctx.idempotent(() => {
      const amount = body?.amount;
      if (!["cash_in", "cash_out"].includes(body?.type) || !Number.isSafeInteger(amount) || amount <= 0 ||
        typeof body?.reason !== "string" || body.reason.trim() === "") {
        return [400, { error: { code: "invalid_cash_movement", message: "Harakat noto'g'ri" } }];
      }
      if (body.type === "cash_in") shift.cash.cash_in_amount += amount;
      else shift.cash.cash_out_amount += amount;
      return [200, report(shift)];
    });
    return true;
  }
  if (method === "POST" && m[2] === "/close") {
    if (!ctx.allow("pos.shift.close")) return true;
    if (shift.status !== "open") return fail(ctx.res, 409, "shift_not_open", "Smena yopilgan"), true;
    const counted = body?.counted_cash_amount;
    if (!Number.isSafeInteger(counted) || counted < 0) {
      return fail(ctx.res, 400, "invalid_counted_cash", "Summa noto'g'ri"), true;
    }
    const expected = report(shift).cash.expected_amount;
    Object.assign(shift, {
      status: "closed", closed_at: "2026-12-14T12:00:00Z", counted_cash_amount: counted,
      variance_amount: counted - expected, close_note: typeof body?.note === "string" && body.note !== "" ? body.note : null,
    });
    send(ctx.res, 200, report(shift));
    return true;
  }
  return false;
}
