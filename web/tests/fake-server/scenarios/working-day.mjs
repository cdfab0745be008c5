// A shop at the start of a working day, for the whole till in the real window:
// the owner runs the till and the back office alike, so they hold every
// permission the shop's paths check, the fiscal module is on, and no shift is
// open yet (the day begins by opening one).
import { closeShiftsOf } from "../routes/shifts.mjs";
import { ROLES } from "../routes/staff.mjs";

const EVERY = [
  "branches.manage", "catalog.read", "catalog.write", "customers.manage", "customers.read", "delivery.dispatch",
  "delivery.perform", "devices.manage", "inventory.adjust", "inventory.read", "members.manage", "members.read",
  "orders.create", "orders.manage", "orders.read", "pos.cash.move", "pos.sell", "pos.shift.close", "reports.read",
  "returns.create", "settlements.receive", "tables.manage",
];

export function shape(state) {
  const owner = state.users["owner@nonvoy.uz"];
  const permissions = [...new Set([...ROLES[0].permissions, ...EVERY])];
  const branches = state.branches ?? owner.me.branches;
  owner.me = { ...owner.me, permissions, modules: ["restaurant", "fiscal", "customers", "delivery"], branches };
  closeShiftsOf(state, owner.me.user.id);
  // Thirty products that go to the cart by their code alone, for a long cart: the twenty of the catalog and ten more.
  for (let i = 1; i <= 10; i++) {
    const k = String(i).padStart(2, "0");
    state.catalog.products.push({
      id: `p-q${k}`, name: `Qator ${k}`, description: "", category_id: "c-misc", kind: "goods", unit: "pcs",
      allow_fractional: false, track_stock: false, is_active: true, vat_bp: 0, modifier_group_ids: [],
      variants: [{ id: `v-q${k}`, name: "", price_amount: 150_000, barcode: `29100000000${k}`, sku: null, available_qty: 0,
        cost_amount: null, is_active: true, spic_code: null, package_code: null }],
    });
  }
}
