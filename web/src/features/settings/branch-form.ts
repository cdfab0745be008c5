/* The branch card's form: what it starts from, when it may be saved and the body it sends. */
import type { Branch } from "@/lib/session";
import { formatPhone } from "@/utils/phone";
import { parseMoney } from "@/utils/money";
import { feeValid, holdValid, serviceBp, serviceText, somText } from "./validators";

export const BRANCH_FLAGS = [
  "pos_enabled", "dine_in_enabled", "kitchen_enabled", "pickup_enabled", "delivery_enabled", "allow_negative_stock",
] as const;
export type BranchFlag = (typeof BRANCH_FLAGS)[number];

export interface BranchForm extends Record<BranchFlag, boolean> {
  name: string;
  phone: string;
  address: string;
  receipt_header: string;
  receipt_footer: string;
  service: string;
  fee: string;
  hold: string;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

export function branchForm(b: Branch): BranchForm {
  const phone = text(b.phone);
  return {
    name: text(b.name),
    phone: phone === "" ? "" : formatPhone(phone),
    address: text(b.address),
    pos_enabled: b.pos_enabled === true,
    dine_in_enabled: b.dine_in_enabled === true,
    kitchen_enabled: b.kitchen_enabled === true,
    pickup_enabled: b.pickup_enabled === true,
    delivery_enabled: b.delivery_enabled === true,
    allow_negative_stock: b.allow_negative_stock === true,
    receipt_header: text(b.receipt_header),
    receipt_footer: text(b.receipt_footer),
    service: serviceText(b.service_charge_bp),
    fee: somText(b.default_delivery_fee_amount),
    hold: typeof b.pickup_hold_minutes === "number" ? String(b.pickup_hold_minutes) : "",
  };
}

/** The three checks hold whether their fields are shown or not. */
export function branchChecks(f: BranchForm) {
  return { service: serviceBp(f.service) !== null, fee: feeValid(f.fee), hold: holdValid(f.hold) };
}

export function branchFormValid(f: BranchForm): boolean {
  const c = branchChecks(f);
  return c.service && c.fee && c.hold;
}

/** The module that masks a flag: while it is off the session shows the flag off whatever is stored. */
const MASKED_BY: Partial<Record<BranchFlag, string>> = {
  dine_in_enabled: "restaurant",
  kitchen_enabled: "restaurant",
  delivery_enabled: "delivery",
};

/**
 * Only the fields the card edits. A flag that shows off only because its module is
 * off is left out unless the user switched it, so the stored value survives.
 */
export function branchBody(f: BranchForm, start: BranchForm, modules: readonly string[]) {
  const body: Record<string, unknown> = {
    name: f.name.trim(),
    phone: f.phone.trim(),
    address: f.address.trim(),
  };
  for (const flag of BRANCH_FLAGS) {
    const mod = MASKED_BY[flag];
    if (mod && !modules.includes(mod) && f[flag] === start[flag]) continue;
    body[flag] = f[flag];
  }
  body.receipt_header = f.receipt_header;
  body.receipt_footer = f.receipt_footer;
  body.service_charge_bp = serviceBp(f.service) ?? 0;
  body.default_delivery_fee_amount = parseMoney(f.fee) ?? 0;
  body.pickup_hold_minutes = Number(f.hold);
  return body;
}
