/* A kept purchase's refusal as the cashier reads it: in the cashier's language, from the shop's code, never its raw message. */
import type { Dict } from "@/lib/i18n";
import type { OwedRefusal } from "@/lib/owed";
import { formatMoney } from "@/utils/money";

export function refusalText(t: Dict, r: Pick<OwedRefusal, "code" | "lines" | "total">): string {
  if (r.code === "not_a_sale") return t.kept.notASale(r.lines);
  const why = Object.prototype.hasOwnProperty.call(t.kept.why, r.code) ? t.kept.why[r.code] : t.kept.whyOther(r.code);
  return t.pos.keptRefused(r.lines, formatMoney(r.total), why);
}
