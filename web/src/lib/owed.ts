/*
 * What a sale the cashier confirmed is still owed, kept where it outlives a crash before the step
 * it protects: the receipt of an offline sale, written before the journal records it and kept until
 * the receipt has been shown; the fiscal registration of a booked sale, written before the booking
 * is shown and kept until it is registered. A start carries out what an earlier run left owed.
 */
import { readPageState, writePageState } from "./desktop/page-state";
import type { RecordSaleInput } from "./desktop/types";

const RECEIPT_KEY = "zaviv.owed.receipt";
const REGISTRATIONS_KEY = "zaviv.owed.registrations";

/** A booked sale or return whose registration is owed, named as the fiscal queue names it. */
export interface OwedRegistration {
  order_id: string;
  return_id?: string;
}

const isText = (v: unknown): v is string => typeof v === "string" && v.length > 0 && v.length <= 200;

/** The offline sale whose receipt is owed to the screen, or null (also for a value that does not fit). */
export async function owedReceipt(): Promise<RecordSaleInput | null> {
  try {
    const input = JSON.parse((await readPageState(RECEIPT_KEY)) ?? "null");
    return isText(input?.client_sale_id) && Array.isArray(input.lines) && Array.isArray(input.payments) ? input : null;
  } catch {
    return null;
  }
}

/** Owes this sale's receipt to the screen; resolves once kept (a store that fails leaves it to this run). */
export const oweReceipt = (input: RecordSaleInput) => writePageState(RECEIPT_KEY, JSON.stringify(input)).catch(() => undefined);

/** Its receipt has been shown, or the sale was refused: nothing is owed. */
export const forgetReceipt = () => writePageState(RECEIPT_KEY, null).catch(() => undefined);

// The owed registrations, read once before the first change so that none kept earlier is lost.
let registrations: Promise<OwedRegistration[]> | null = null;
const loaded = () =>
  (registrations ??= readPageState(REGISTRATIONS_KEY).then((text) => {
    try {
      const kept: unknown = JSON.parse(text ?? "[]");
      return Array.isArray(kept) ? kept.filter((r) => isText(r?.order_id) && (r.return_id === undefined || isText(r.return_id))).slice(0, 500) : [];
    } catch {
      return [];
    }
  }));
const same = (a: OwedRegistration, b: OwedRegistration) => a.order_id === b.order_id && a.return_id === b.return_id;

// One change at a time, each on the list the one before left.
let changes: Promise<void> = Promise.resolve();
function change(edit: (list: OwedRegistration[]) => OwedRegistration[]): Promise<void> {
  const run = async () => {
    const next = edit(await loaded());
    registrations = Promise.resolve(next);
    await writePageState(REGISTRATIONS_KEY, next.length ? JSON.stringify(next) : null).catch(() => undefined);
  };
  return (changes = changes.then(run, run));
}

/** Every registration an earlier run or this one still owes. */
export const owedRegistrations = (): Promise<readonly OwedRegistration[]> => loaded();

/** Owes this booking's registration; resolves once kept. */
export function oweRegistration(owed: OwedRegistration): Promise<void> {
  return change((list) => (list.some((r) => same(r, owed)) ? list : [...list, owed]));
}

/** Registered (or never to be): no longer owed. */
export function forgetRegistration(owed: OwedRegistration): Promise<void> {
  return change((list) => list.filter((r) => !same(r, owed)));
}
