// The back office's paths: the dashboard report, and the session fixtures that
// the back-office guards are tried with.

const DAY = 86_400_000;
const ms = (date) => Date.parse(date + "T00:00:00Z");
const iso = (t) => new Date(t).toISOString().slice(0, 10);
const isDate = (s) => typeof s === "string" && /^\d{4}-\d{2}-\d{2}$/.test(s) && !Number.isNaN(ms(s));

/** A figure that depends only on the date and the branch, so every answer can be predicted. */
function daySales(date, branch) {
  const d = new Date(ms(date));
  const base = 400_000_00 + ((d.getUTCDate() * 7 + d.getUTCMonth() * 13) % 23) * 10_000_00;
  return branch === "b-2" ? Math.round(base / 2) : base;
}

export function dashboardReport(from, to, branch) {
  const days = Math.round((ms(to) - ms(from)) / DAY) + 1;
  const bucket = days <= 62 ? "day" : days <= 366 ? "week" : "month";
  const daily = [];
  let sales = 0;
  let orders = 0;
  for (let t = ms(from); t <= ms(to); t += DAY) {
    const date = iso(t);
    const s = daySales(date, branch);
    const o = Math.round(s / 8_500_00);
    sales += s;
    orders += o;
    const key = bucket === "day" ? date : bucket === "month" ? date.slice(0, 8) + "01" : date;
    const last = daily[daily.length - 1];
    const startsNew = !last || (bucket === "month" ? last.date !== key : bucket === "week" ? (daily.length === 0 || new Date(t).getUTCDay() === 1) : true);
    if (startsNew) daily.push({ date: key, sales_amount: s, orders: o, refunds_amount: 0 });
    else {
      last.sales_amount += s;
      last.orders += o;
    }
  }
  const prevTo = iso(ms(from) - DAY);
  const prevFrom = iso(ms(from) - days * DAY);
  return {
    bucket,
    from,
    to,
    previous_from: prevFrom,
    previous_to: prevTo,
    totals: {
      sales_amount: sales,
      net_sales_amount: sales - 120_000_00,
      orders,
      average_ticket_amount: orders ? Math.round(sales / orders) : 0,
      gross_profit_amount: Math.round(sales * 0.31),
      cost_coverage_bp: 8_450,
      refunds_amount: 120_000_00,
      refunds_count: 3,
      discount_amount: 45_000_00,
      service_charge_amount: 0,
    },
    previous: {
      sales_amount: Math.round(sales * 0.9),
      net_sales_amount: Math.round(sales * 0.9) - 100_000_00,
      orders,
      average_ticket_amount: orders ? Math.round((sales * 0.9) / orders) : 0,
    },
    low_stock_count: 4,
    daily,
    weekdays: [1, 2, 3, 4, 5, 6, 7].map((weekday) => ({ weekday, days: 4, sales_amount: 1_600_000_00 + weekday * 10_000_00, orders: 180 })),
    hourly: Array.from({ length: 24 }, (_, hour) => ({
      hour,
      sales_amount: hour >= 8 && hour <= 22 ? (12 - Math.abs(hour - 14)) * 50_000_00 + 100_000_00 : 0,
      orders: hour >= 8 && hour <= 22 ? 20 : 0,
    })),
    payments: [
      { method: "cash", net_amount: Math.round(sales * 0.6), count: Math.round(orders * 0.6), refunds_amount: 120_000_00 },
      { method: "card", net_amount: Math.round(sales * 0.4), count: Math.round(orders * 0.4), refunds_amount: 0 },
      { method: "transfer", net_amount: -50_000_00, count: 0, refunds_amount: 50_000_00 },
    ],
    top_products: [
      { product_id: "p-1", name: "Non", qty: 1_250_000, unit: "pcs", revenue_amount: 5_000_000_00 },
      { product_id: "p-2", name: "Somsa", qty: 640_000, unit: "pcs", revenue_amount: 3_200_000_00 },
    ],
    cashiers: [
      { user_id: "u-2", name: "Malika", orders: orders - 5, total_amount: sales - 50_000_00 },
      { user_id: null, name: "", orders: 5, total_amount: 50_000_00 },
    ],
    channels: [{ sales_channel: "pos", fulfillment_type: "immediate_handover", orders, total_amount: sales }],
    branches:
      branch === "all"
        ? [
            { branch_id: "b-1", name: "Markaz", orders: orders - 40, total_amount: sales - 900_000_00 },
            { branch_id: "b-2", name: "Chilonzor", orders: 40, total_amount: 900_000_00 },
          ]
        : [{ branch_id: branch, name: branch === "b-2" ? "Chilonzor" : "Markaz", orders, total_amount: sales }],
  };
}

/** The session of a back-office user of the two-branch shop. */
export function backOfficeMe(id, name, roles, permissions, modules) {
  const tenant = { id: "t-1", name: "Nonvoy do'koni", timezone: "Asia/Tashkent", currency: "UZS" };
  const branches = [
    { id: "b-1", name: "Markaz", dine_in_enabled: true, kitchen_enabled: true, delivery_enabled: true },
    { id: "b-2", name: "Chilonzor", dine_in_enabled: false, kitchen_enabled: false, delivery_enabled: false },
  ];
  return { tenant, user: { id, display_name: name }, roles, permissions, modules, branches, must_change_password: false };
}

export function seed(state) {
  const me = backOfficeMe;
  Object.assign(state.users, {
    // The owner of a shop with every module and two branches.
    "egasi@nonvoy.uz": {
      password: "egasi-parol-1",
      me: me("u-10", "Bahodir", ["owner"], [
        "reports.read", "pos.sell", "orders.read", "orders.manage", "customers.read", "catalog.read", "catalog.write",
        "inventory.read", "members.read", "kitchen.manage",
      ], ["restaurant", "customers", "delivery"]),
    },
    // A manager allowed customers whose shop has the customers module switched off.
    "modulsiz@nonvoy.uz": {
      password: "modulsiz-parol-1",
      me: me("u-11", "Nodira", ["manager", "auditor"], ["orders.read", "customers.read", "catalog.read"], ["restaurant"]),
    },
    // Everything that any screen of the back office, the till or the restaurant asks for, every module of those screens.
    "toliq@nonvoy.uz": {
      password: "toliq-parol-1",
      me: me("u-12", "Temur", ["owner"], [
        "reports.read", "pos.sell", "orders.read", "orders.create", "orders.manage", "kitchen.manage", "tables.manage",
        "customers.read", "catalog.read", "catalog.write", "inventory.read", "members.read", "branches.manage", "devices.manage",
      ], ["restaurant", "customers", "delivery"]),
    },
  });
  state.dashboardAnswers = [];
}

export async function handle(ctx) {
  const { method, path, url } = ctx;
  if (method === "GET" && path === "/api/v1/store/reports/dashboard") {
    if (!ctx.allow("reports.read")) return true;
    const from = url.searchParams.get("from");
    const to = url.searchParams.get("to");
    if (!isDate(from) || !isDate(to) || from > to) {
      ctx.fail(ctx.res, 400, "invalid_request", "Davr noto'g'ri");
      return true;
    }
    const branch = url.searchParams.get("branch_id") ?? "all";
    ctx.send(ctx.res, 200, dashboardReport(from, to, branch));
    return true;
  }
  return false;
}
