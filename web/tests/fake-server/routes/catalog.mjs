// The shop's catalog structure, as one set of data that every screen reads and
// writes: categories, modifier groups and a branch's tables are
// answered here; products and variants live in the same record (their paths
// are in routes/products.mjs, the till's view of them in routes/pos.mjs).
// Seeded before those modules, so their seeds may add to it.

const product = (id, name, category_id, unit, variants, extra = {}) => ({
  id, name, description: "", category_id, kind: category_id === "c-food" ? "prepared" : "goods", unit,
  allow_fractional: false, track_stock: false, is_active: true, vat_bp: 0, modifier_group_ids: [], variants, ...extra,
});
const variant = (id, name, price_amount, barcode, sku, available_qty = 0, extra = {}) => ({
  id, name, price_amount, barcode, sku, available_qty, cost_amount: null, is_active: true, spic_code: null,
  package_code: null, ...extra,
});

function seedProducts() {
  const products = [
    product("p-non", "Non", "c-bread", "pcs", [variant("v-non", "", 500_000, "4780000000011", "NON-1", 50_000)], { track_stock: true }),
    product("p-suv", "Suv", "c-drink", "pcs", [
      variant("v-suv-05", "0,5 l", 300_000, "4780000000028", "SUV-05", 0, { spic_code: "02202001001000000", package_code: "1500" }),
      variant("v-suv-15", "1,5 l", 600_000, "4780000000035", "SUV-15", 0),
      // Taken off sale: the editor keeps it, the till never shows it.
      variant("v-suv-5", "5 l", 1_500_000, null, "SUV-5", 0, { is_active: false }),
    ], { vat_bp: 1200 }),
    product("p-gosht", "Go'sht", "c-meat", "kg", [
      variant("v-mol", "Mol", 12_000_000, "2000000000015", null, 8_000),
      variant("v-qoy", "Qo'y", 14_000_000, "2000000000022", null, 2_000),
    ], { allow_fractional: true, track_stock: true }),
    product("p-osh", "Osh", "c-food", "portion", [variant("v-osh", "", 4_500_000, null, "OSH", 0)], {
      modifier_group_ids: ["g-size", "g-extra"],
    }),
    product("p-somsa", "Somsa", "c-food", "pcs", [variant("v-somsa", "", 800_000, "4780000000042", null, 0)], { track_stock: true }),
    // A product whose variants are not set up yet: shown, never sold.
    product("p-bosh", "Yangi mahsulot", "c-food", "pcs", []),
  ];
  for (let i = 1; i <= 20; i++) {
    const n = String(i).padStart(2, "0");
    products.push(product(`p-m${n}`, `Mahsulot ${n}`, "c-misc", "pcs", [variant(`v-m${n}`, "", 100_000 * i, `29000000000${n}`, `M-${n}`, 0)]));
  }
  // A product taken off sale: listed in the back office, absent from the till.
  products.push(product("p-eski", "Eski non", "c-bread", "pcs", [variant("v-eski", "", 200_000, null, "ESKI-1", 0)], { is_active: false }));
  return products;
}

export function seed(state) {
  state.catalog = {
    categories: [
      { id: "c-bread", name: "Nonlar", sort: 0, is_active: true, parent_id: null },
      { id: "c-drink", name: "Ichimliklar", sort: 1, is_active: true, parent_id: null },
      { id: "c-meat", name: "Go'sht", sort: 2, is_active: true, parent_id: null },
      { id: "c-food", name: "Taomlar", sort: 3, is_active: true, parent_id: null },
      { id: "c-misc", name: "Boshqa", sort: 4, is_active: true, parent_id: null },
      // A hidden category: the settings list it, the till does not.
      { id: "c-season", name: "Mavsumiy", sort: 5, is_active: false, parent_id: null },
    ],
    products: seedProducts(),
    modifier_groups: [
      {
        id: "g-size", name: "Hajmi", min_select: 1, max_select: 1,
        modifiers: [
          { id: "m-small", name: "Kichik", price_delta_amount: 0, is_active: true },
          { id: "m-big", name: "Katta", price_delta_amount: 1_500_000, is_active: true },
        ],
      },
      {
        id: "g-extra", name: "Qo'shimcha", min_select: 0, max_select: 2,
        modifiers: [
          { id: "m-qazi", name: "Qazi", price_delta_amount: 2_000_000, is_active: true },
          { id: "m-tuxum", name: "Tuxum", price_delta_amount: 300_000, is_active: true },
          { id: "m-piyoz", name: "Piyozsiz", price_delta_amount: 0, is_active: false },
        ],
      },
    ],
    tables: [
      { id: "tb-1", branch_id: "b-1", name: "Stol 1", seats: 4, sort: 1, is_active: true },
      { id: "tb-2", branch_id: "b-1", name: "Terrasa", seats: 6, sort: 2, is_active: false },
    ],
    nextId: 10,
  };
}

/**
 * A shop of `n` more goods, the same every time: "Tovar 00001" to "Tovar {n}" in the category
 * "Boshqa", barcode 48 and the number in 11 digits, SKU "G-{number}". A case that needs a large
 * catalog adds it to its own fresh state; no other case sees it.
 */
export function addGeneratedGoods(catalog, n) {
  for (let i = 1; i <= n; i++) {
    const num = String(i).padStart(5, "0");
    catalog.products.push(product(`p-g${i}`, `Tovar ${num}`, "c-misc", "pcs", [
      variant(`v-g${i}`, "", 100_000 + (i % 97) * 10_000, `48${String(i).padStart(11, "0")}`, `G-${i}`, 0),
    ]));
  }
}

/** A variant with its product, by the variant's id, active or not. */
export function findVariant(catalog, id) {
  for (const p of catalog.products) for (const v of p.variants) if (v.id === id) return { p, v };
  return null;
}

/** A product as the till reads it; one whose variants are not set up yet comes bare, as the till must cope with. */
function tillProduct(p) {
  if (p.variants.length === 0) return { id: p.id, name: p.name, category_id: p.category_id, unit: p.unit };
  return {
    id: p.id, name: p.name, category_id: p.category_id, unit: p.unit, allow_fractional: p.allow_fractional,
    track_stock: p.track_stock, modifier_group_ids: p.modifier_group_ids, ...(p.kind ? { kind: p.kind } : {}),
    variants: p.variants.filter((v) => v.is_active).map(({ id, name, price_amount, barcode, sku, available_qty }) => ({
      id, name, price_amount, barcode, sku, available_qty,
    })),
  };
}

/** The till's catalog: only what is on sale, in the fields the till reads. */
export function posCatalog(catalog) {
  return {
    categories: catalog.categories.filter((c) => c.is_active).map(({ id, name }) => ({ id, name })),
    products: catalog.products.filter((p) => p.is_active).map(tillProduct),
    modifier_groups: catalog.modifier_groups.map((g) => ({
      id: g.id, name: g.name, min_select: g.min_select, max_select: g.max_select,
      modifiers: g.modifiers.filter((m) => m.is_active).map(({ id, name, price_delta_amount }) => ({ id, name, price_delta_amount })),
    })),
  };
}

const problem = (status, code, message) => [status, { error: { code, message } }];
const text = (v) => (typeof v === "string" ? v.trim() : "");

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
  const catalog = state.catalog;
  const reply = (r) => send(res, ...r);
  if (path === "/api/v1/store/categories") {
    if (method === "GET") {
      if (!ctx.allow("catalog.read")) return true;
      send(res, 200, catalog.categories, { "x-total-count": String(catalog.categories.length) });
      return true;
    }
    if (method === "POST") {
      if (!ctx.allow("catalog.write")) return true;
      ctx.idempotent(() => {
        if (text(body?.name) === "") return problem(400, "invalid_name", "Nomi kiritilmagan");
        if (!Number.isInteger(body?.sort) || body.sort < 0) return problem(400, "invalid_sort", "Tartib noto'g'ri");
        const c = { id: `cat-${catalog.nextId++}`, name: text(body.name), sort: body.sort, is_active: true, parent_id: null };
        catalog.categories.push(c);
        return [201, c];
      });
      return true;
    }
  }
  let m = /^\/api\/v1\/store\/categories\/([^/]+)$/.exec(path);
  if (m && method === "PUT") {
    if (!ctx.allow("catalog.write")) return true;
    const c = catalog.categories.find((x) => x.id === decodeURIComponent(m[1]));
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
      send(res, 200, catalog.modifier_groups, { "x-total-count": String(catalog.modifier_groups.length) });
      return true;
    }
    if (method === "POST") {
      if (!ctx.allow("catalog.write")) return true;
      ctx.idempotent(() => {
        const v = groupOf(body);
        if (v.error) return v.error;
        const g = { id: `g-${catalog.nextId++}`, ...v.value };
        catalog.modifier_groups.push(g);
        return [201, g];
      });
      return true;
    }
  }
  m = /^\/api\/v1\/store\/modifier-groups\/([^/]+)$/.exec(path);
  if (m && method === "PUT") {
    if (!ctx.allow("catalog.write")) return true;
    const g = catalog.modifier_groups.find((x) => x.id === decodeURIComponent(m[1]));
    if (!g) return fail(res, 404, "not_found", "Topilmadi"), true;
    const v = groupOf(body, g);
    if (v.error) return reply(v.error), true;
    Object.assign(g, v.value);
    send(res, 200, g);
    return true;
  }
  if (method === "POST" && path === "/api/v1/store/tables") {
    if (!ctx.allow("tables.manage")) return true;
    ctx.idempotent(() => {
      if (!state.branches?.some((b) => b.id === body?.branch_id)) return problem(400, "branch_required", "Filial kerak");
      if (text(body?.name) === "") return problem(400, "invalid_name", "Nomi kiritilmagan");
      if (!seatsOk(body?.seats)) return problem(400, "invalid_seats", "O'rinlar soni noto'g'ri");
      if (catalog.tables.some((tb) => tb.branch_id === body.branch_id && tb.name === text(body.name))) {
        return problem(409, "duplicate_table", "Bunday stol bor");
      }
      const tb = { id: `tb-${catalog.nextId++}`, branch_id: body.branch_id, name: text(body.name), seats: body.seats, sort: body.sort, is_active: true };
      catalog.tables.push(tb);
      return [201, tb];
    });
    return true;
  }
  m = /^\/api\/v1\/store\/tables\/([^/]+)$/.exec(path);
  if (m && method === "PUT") {
    if (!ctx.allow("tables.manage")) return true;
    const tb = catalog.tables.find((x) => x.id === decodeURIComponent(m[1]));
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
