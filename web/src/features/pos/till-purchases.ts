/*
 * The purchases the till holds for the cashier at the till, as one list whatever came of each: kept with
 * the shop's answer unknown, booked while the cashier did not see it (its question owed), or refused.
 * Every screen that asks about them, or tells them, reads this one list.
 */
import type { SentItem } from "@/lib/cart";
import { owedQuestions, owedReceipts, owedRefusals } from "@/lib/owed";
import { keptLines, keptLoaded, keptSaleAttempts, keptShift, keptTotal } from "@/lib/unanswered-sale";
import type { TillPurchase } from "./paid-again";

const itemsOf = (body: unknown): SentItem[] | null => {
  const items = (body as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as SentItem[]) : null;
};

/**
 * Every purchase the till holds for the cashier at the till, oldest first within each kind, once all that was
 * kept before this start is read (the receipts too: an earlier run's are taken in as questions when read).
 */
export async function tillPurchases(): Promise<TillPurchase[]> {
  // A store that cannot be read stops no sale: what could not be read is not asked about (the page state's notice says it fails).
  const none = () => [] as const;
  await Promise.all([keptLoaded().catch(none), owedReceipts().catch(none)]);
  const [questions, refusals] = await Promise.all([owedQuestions().catch(none), owedRefusals().catch(none)]);
  const kept = keptSaleAttempts().flatMap(({ attempt: a }): TillPurchase[] => {
    const items = itemsOf(a.sent[0]?.body);
    const shift = keptShift(a);
    return items ? [{ id: a.key, state: "kept", items, lines: keptLines(a), total: keptTotal(a), number: "", before: false, ...(shift ? { shift } : {}) }] : [];
  });
  const booked = questions.map((q): TillPurchase => ({ ...q, state: "booked", lines: q.lines ?? "" }));
  const refused = refusals.flatMap((r): TillPurchase[] => {
    const items = itemsOf(r.body);
    return items ? [{ id: r.key, state: "refused", items, lines: r.lines, total: r.total, number: "", before: false }] : [];
  });
  return [...kept, ...booked, ...refused];
}
