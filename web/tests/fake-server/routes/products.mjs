// The product screens' paths: products with their variants (the same catalog
// the till sells from, routes/catalog.mjs), and a product created or stored
// whole, refused as the real server refuses it (no name, no variant, a bad
// price or code, a service with stock).

const KINDS = ["goods", "prepared", "service"];
const UNITS = ["pcs", "kg", "l", "m", "portion"];

export function seed(state) {
  state.products = { next: 1, nextVariant: 1 };
}

const isMoney = (v) => Number.isSafeInteger(v) && v >= 0;

function checkBody(body) {
  const bad = (code, message) => [400, { error: { code, message } }];
  if (typeof body?.name !== "string" || body.name.trim() === "") return bad("invalid_name", "Nomi kerak");
  if (!KINDS.includes(body.kind) || !UNITS.includes(body.unit)) return bad("invalid_kind_or_unit", "Turi yoki birligi noto'g'ri");
  if (body.kind === "service" && body.track_stock) return bad("service_without_stock", "Xizmat omborda hisoblanmaydi");
  if (!Array.isArray(body.variants) || body.variants.length === 0) return bad("invalid_variants", "Variant kerak");
  for (const v of body.variants) {
    if (!isMoney(v.price_amount)) return bad("invalid_price", "Narx noto'g'ri");
    if (v.cost_amount !== null && !isMoney(v.cost_amount)) return bad("invalid_cost", "Tannarx noto'g'ri");
    if (v.spic_code !== null && !/^\d{17}$/.test(v.spic_code ?? "")) return bad("invalid_request", "MXIK noto'g'ri");
  }
  return null;
}

/** A product as the back office reads it, with its category's current name. */
function productOut(catalog, p) {
  return { ...p, category_name: catalog.categories.find((c) => c.id === p.category_id)?.name ?? null };
}

function store(state, existing, body) {
  const catalog = state.catalog;
  const p = existing ?? { id: `p-new-${state.products.next++}` };
  const old = existing?.variants ?? [];
  const kept = old.filter((v) => !body.variants.some((b) => b.id === v.id));
  Object.assign(p, {
    name: body.name, description: body.description ?? "", category_id: body.category_id ?? null, kind: body.kind, unit: body.unit,
    allow_fractional: Boolean(body.allow_fractional), track_stock: Boolean(body.track_stock), is_active: body.is_active !== false,
    vat_bp: body.vat_bp ?? 0, modifier_group_ids: body.modifier_group_ids ?? [],
    variants: [
      // Stock is not the editor's: an edited variant keeps what the till may sell.
      // A variant sent without an id is a new one: it gets an id no other variant has.
      ...body.variants.map((v) => ({
        available_qty: old.find((o) => o.id === v.id)?.available_qty ?? 0, ...v, id: v.id ?? `${p.id}-v${state.products.nextVariant++}`,
      })),
      // The server keeps the variants that were not sent, as they were.
      ...kept,
    ],
  });
  if (!existing) catalog.products.push(p);
  return productOut(catalog, p);
}

export async function handle(ctx) {
  const { method, path, url, state, body, send, fail, res } = ctx;
  const catalog = state.catalog;
  if (method === "GET" && path === "/api/v1/store/products") {
    if (!ctx.allow("catalog.read")) return true;
    const q = (url.searchParams.get("q") ?? "").toLowerCase();
    const cat = url.searchParams.get("category_id");
    const limit = Number(url.searchParams.get("limit") ?? 50);
    const offset = Number(url.searchParams.get("offset") ?? 0);
    const rows = catalog.products.filter(
      (p) =>
        (url.searchParams.get("include_inactive") === "true" || p.is_active) &&
        (cat === null || p.category_id === cat) &&
        (q === "" || p.name.toLowerCase().includes(q) || p.variants.some((v) => v.sku?.toLowerCase() === q || v.barcode === q)),
    );
    send(res, 200, { items: rows.slice(offset, offset + limit).map((p) => productOut(catalog, p)), total: rows.length }, { "x-total-count": String(rows.length) });
    return true;
  }
  if (method === "POST" && path === "/api/v1/store/products") {
    if (!ctx.allow("catalog.write")) return true;
    const refused = checkBody(body);
    if (refused) send(res, ...refused);
    else send(res, 201, store(state, null, body));
    return true;
  }
  const one = /^\/api\/v1\/store\/products\/([^/]+)$/.exec(path);
  if (one && (method === "GET" || method === "PUT")) {
    if (!ctx.allow(method === "GET" ? "catalog.read" : "catalog.write")) return true;
    const p = catalog.products.find((x) => x.id === decodeURIComponent(one[1]));
    if (!p) {
      fail(res, 404, "not_found", "Mahsulot topilmadi");
      return true;
    }
    if (method === "GET") {
      send(res, 200, productOut(catalog, p));
      return true;
    }
    const refused = checkBody(body);
    if (refused) send(res, ...refused);
    else send(res, 200, store(state, p, body));
    return true;
  }
  return false;
}
