/* What the printer is still owed for a receipt owed to the screen, after a crash of the window or a failed count. */
import type { OwedReceipt } from "./owed";
import type { Receipt } from "./receipt";

/**
 * - nothing: printed already (the printer took its job), or no booking's receipt;
 * - count: its print is to be counted, under the kept key (a count asked before a crash: answered again
 *   by the shop, not counted twice), or under a new one (null) when the printer settings print it;
 * - print: the shop counted it and the printer has not had it: that counted paper, with no second count.
 */
export type OwedPrintStep = { do: "nothing" } | { do: "count"; key: string | null } | { do: "print"; counted: Receipt };

const isText = (v: unknown): v is string => typeof v === "string" && v.length > 0 && v.length <= 200;

/** The step for `receipt`, owed as `owed` (undefined: not owed, say once its receipt was seen). */
export function owedPrintStep(receipt: Pick<Receipt, "id">, owed: OwedReceipt | undefined): OwedPrintStep {
  if (!owed) return { do: "count", key: null };
  if (owed.kind !== "booked" || owed.printed === true) return { do: "nothing" };
  const p = owed.printing as { key?: unknown; counted?: Partial<Receipt> } | undefined;
  const counted = p?.counted;
  if (counted && typeof counted === "object" && counted.id === receipt.id && typeof counted.printed_count === "number" && counted.printed_count > 0) {
    return { do: "print", counted: counted as Receipt };
  }
  return { do: "count", key: isText(p?.key) ? p.key : null };
}
