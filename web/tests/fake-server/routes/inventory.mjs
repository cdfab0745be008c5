// The inventory screen's paths: the branch's stock rows with a search and a
// low-stock filter, the journal of movements with a period and a type, and
// adjustments (a receipt, a write-off, a count, a new warning minimum),
// refused as the real server refuses them; lists carry X-Total-Count.

const TYPES = ["receipt", "sale", "return_restock", "adjustment", "write_off", "reservation", "reservation_release", "transfer_in", "transfer_out"];
const ZONE_MS = 5 * 3_600_000;
const shopDay = (iso) => new Date(Date.parse(iso) + ZONE_MS).toISOString().slice(0, 10);

const stock = (variant_id, product_name, variant_name, sku, barcode, unit, allow_fractional, on_hand, low) => ({
  variant_id, product_name, variant_name, sku, barcode, unit, allow_fractional, on_hand_qty: on_hand, available_qty: on_hand,
  low_stock_qty: low,
});

export function seed(state) {
  const rows = [
    stock("v-non", "Non", null, "NON-1", "4780000000011", "pcs", false, 12_000, 5_000),
    stock("v-mol", "Go'sht", "Mol", null, "2000000000015", "kg", true, 8_000, 10_000),
    stock("v-somsa", "Somsa", null, null, null, "pcs", false, 3_000, null),
  ];
  for (let i = 1; i <= 117; i++) {
    const n = String(i).padStart(3, "0");
    rows.push(stock(`v-s${n}`, `Tovar ${n}`, null, `T-${n}`, null, "pcs", false, 100_000 + i * 1_000, null));
  }
  const now = Date.now();
  const moves = [];
  for (let i = 1; i <= 60; i++) {
    moves.push({
      id: `mv-${i}`, created_at: new Date(now - i * 3 * 86_400_000).toISOString(), product_name: "Non", variant_name: null,
      type: TYPES[i % TYPES.length], qty: i % 2 ? 2_000 : -500, reason: i % 3 ? "Ta'minotchi" : "", actor_name: "Kamola",
    });
  }
  state.inventory = { rows: { "b-1": rows, "b-2": [] }, moves: { "b-1": moves, "b-2": [] }, nextMove: 61 };
}

const isLow = (r) => r.low_stock_qty !== null && r.available_qty <= r.low_stock_qty;

export async function handle(ctx) {
  const { method, path, url, state, body, send, fail, res } = ctx;
  const inv = state.inventory;
  const q = url.searchParams;
  const page = (rows) => {
    const limit = Number(q.get("limit") ?? 50);
    const offset = Number(q.get("offset") ?? 0);
    return [rows.slice(offset, offset + limit), { "x-total-count": String(rows.length) }];
  };
  if (method === "GET" && path === "/api/v1/store/inventory") {
    if (!ctx.allow("inventory.read")) return true;
    const text = (q.get("q") ?? "").toLowerCase();
    const rows = (inv.rows[q.get("branch_id")] ?? [])
      .map((r) => ({ ...r, is_low: isLow(r) }))
      .filter(
        (r) =>
          (q.get("low_only") !== "true" || r.is_low) &&
          (text === "" || r.product_name.toLowerCase().includes(text) || r.sku?.toLowerCase() === text || r.barcode === text),
      );
    const [items, headers] = page(rows);
    send(res, 200, items, headers);
    return true;
  }
  if (method === "GET" && path === "/api/v1/store/inventory/movements") {
    if (!ctx.allow("inventory.read")) return true;
    const from = q.get("from");
    const to = q.get("to");
    const type = q.get("type");
    if (type !== null && !TYPES.includes(type)) {
      fail(res, 400, "invalid_filter", "Filtr noto'g'ri");
      return true;
    }
    const rows = (inv.moves[q.get("branch_id")] ?? []).filter(
      (m) => (from === null || shopDay(m.created_at) >= from) && (to === null || shopDay(m.created_at) <= to) && (type === null || m.type === type),
    );
    const [items, headers] = page(rows);
    send(res, 200, items, headers);
    return true;
  }
  if (method === "POST" && path === "/api/v1/store/inventory/adjustments") {
    if (!ctx.allow("inventory.adjust")) return true;
    ctx.idempotent(() => {
      const bad = (code, message) => [400, { error: { code, message } }];
      const rows = inv.rows[body?.branch_id];
      if (!rows) return bad("branch_required", "Filial kerak");
      const items = Array.isArray(body?.items) ? body.items : [];
      if (items.length !== 1) return bad("invalid_adjustment", "Tuzatish noto'g'ri");
      const it = items[0];
      const row = rows.find((r) => r.variant_id === it.variant_id);
      if (!row) return bad("unknown_variant", "Variant topilmadi");
      if (!["receipt", "write_off", "adjustment"].includes(it.type) || !Number.isInteger(it.qty)) return bad("invalid_adjustment", "Tuzatish noto'g'ri");
      if (it.type !== "adjustment" && it.qty <= 0) return bad("invalid_qty", "Miqdor noto'g'ri");
      const reason = typeof body.reason === "string" ? body.reason.trim() : "";
      if (reason === "" && (it.type === "write_off" || (it.type === "adjustment" && it.qty !== 0))) return bad("reason_required", "Sababni yozing");
      if ("low_stock_qty" in it && it.low_stock_qty !== null && !(Number.isInteger(it.low_stock_qty) && it.low_stock_qty >= 0)) {
        return bad("invalid_qty", "Minimal qoldiq noto'g'ri");
      }
      const delta = it.type === "write_off" ? -it.qty : it.qty;
      row.on_hand_qty += delta;
      row.available_qty += delta;
      if ("low_stock_qty" in it) row.low_stock_qty = it.low_stock_qty;
      if (delta !== 0) {
        inv.moves[body.branch_id].unshift({
          id: `mv-${inv.nextMove++}`, created_at: new Date().toISOString(), product_name: row.product_name, variant_name: row.variant_name,
          type: it.type, qty: delta, reason, actor_name: ctx.user.me.user.display_name,
        });
      }
      return [204, undefined];
    });
    return true;
  }
  return false;
}
