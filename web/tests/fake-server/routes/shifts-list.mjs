// The back office's list of cash shifts of a branch, newest first, with the
// period (shop dates), status, page and total; the shifts and their reports are
// the till's (routes/shifts.mjs).
import { report } from "./shifts.mjs";

const SHIFTS = "/api/v1/store/pos/shifts";
const SHOP_OFFSET_MS = 5 * 3_600_000; // Asia/Tashkent, no daylight saving

const cash = (over) => ({
  opening_float_amount: 10_000_000, cash_sales_amount: 35_000_000, cash_refunds_amount: 0, cash_in_amount: 0,
  cash_out_amount: 2_000_000, courier_handover_amount: 0, ...over,
});

export function seed(state) {
  state.pos.shifts.push(
    {
      id: "s-30", branch_id: "b-1", number: 8, user_id: "u-9", status: "closed", register_name: "Kassa 2",
      opened_by_name: "Shahzod", opened_at: "2026-12-05T03:00:00Z", closed_at: "2026-12-05T15:00:00Z",
      counted_cash_amount: 42_950_000, variance_amount: -50_000, close_note: "Kam chiqdi", cash: cash(),
    },
    {
      id: "s-31", branch_id: "b-1", number: 9, user_id: "u-9", status: "closed", register_name: "Kassa 1",
      opened_by_name: "Shahzod", opened_at: "2026-12-08T20:30:00Z", closed_at: "2026-12-09T06:00:00Z",
      counted_cash_amount: 43_000_000, variance_amount: 0, close_note: null, cash: cash(),
    },
    {
      id: "s-32", branch_id: "b-2", number: 2, user_id: "u-9", status: "closed", register_name: "Chilonzor kassa",
      opened_by_name: "Shahzod", opened_at: "2026-12-06T04:00:00Z", closed_at: "2026-12-06T12:00:00Z",
      counted_cash_amount: 43_000_000, variance_amount: 0, close_note: null, cash: cash(),
    },
  );
}

const shopDay = (iso) => new Date(Date.parse(iso) + SHOP_OFFSET_MS).toISOString().slice(0, 10);
const isDate = (s) => /^\d{4}-\d{2}-\d{2}$/.test(s ?? "");

export async function handle(ctx) {
  const { method, path, state, url, send, fail, res } = ctx;
  if (method !== "GET" || path !== SHIFTS) return false;
  if (!ctx.allow("orders.read")) return true;
  const p = url.searchParams;
  const branch = p.get("branch_id");
  const status = p.get("status");
  const from = p.get("from");
  const to = p.get("to");
  if (!branch) return fail(res, 422, "branch_required", "Filial tanlanmagan"), true;
  if (status !== null && !["open", "closed"].includes(status)) return fail(res, 400, "invalid_filter", "Holat noto'g'ri"), true;
  if ((from !== null || to !== null) && !(isDate(from) && isDate(to) && from <= to)) {
    return fail(res, 400, "invalid_range", "Davr noto'g'ri"), true;
  }
  const rows = state.pos.shifts
    .filter((s) => s.branch_id === branch && (!status || s.status === status))
    .filter((s) => !from || (shopDay(s.opened_at) >= from && shopDay(s.opened_at) <= to))
    .sort((a, b) => Number(b.number) - Number(a.number))
    .map((s) => ({
      id: s.id, number: s.number, register_name: s.register_name, opened_by_name: s.opened_by_name, opened_at: s.opened_at,
      expected_cash_amount: s.status === "closed" ? report(s).cash.expected_amount : null,
      variance_amount: s.status === "closed" ? s.variance_amount : null, status: s.status,
    }));
  const limit = Number(p.get("limit") ?? 50);
  const offset = Number(p.get("offset") ?? 0);
  send(res, 200, rows.slice(offset, offset + limit), { "x-total-count": String(rows.length) });
  return true;
}
