/*
 * Wherever the cashier is, the purchases the till is completing by itself, one it completed while the
 * cashier was busy (a notice that opens its receipt), and one the shop refused for good (a notice that
 * stays until the cashier acts: its goods may have been handed over).
 */
import { useSyncExternalStore } from "react";
import { Button } from "@/components/ui/button";
import { useT } from "@/lib/i18n";
import type { Receipt } from "@/lib/receipt";
import { formatMoney } from "@/utils/money";
import { keptSales } from "../kept-sales";
import { useKeptPurchases } from "../purchase-completer";
import type { SaleBody } from "../sale-rules";

/** Fetched with the completer, after the first paint. */
export default function KeptPurchases(p: {
  completed?: Receipt | null;
  onOpen?: () => void;
  /** Absent where the lines cannot be rung up (the offline cashier sells from another catalog). */
  onRingAgain?: (body: SaleBody) => void;
}) {
  const t = useT();
  const purchases = useKeptPurchases();
  const { refused } = useSyncExternalStore(keptSales.subscribe, keptSales.get);
  const drop = (key: string) => keptSales.set({ refused: keptSales.get().refused.filter((r) => r.key !== key) });
  return (
    <>
      {purchases.map((k) => (
        <div key={k.key} className="warning-box" role="status">
          {t.pos.keptSale(k.lines, formatMoney(k.total))}
        </div>
      ))}
      {p.completed && (
        <div className="warning-box row gap" role="status">
          <span>{t.pos.keptDone(String(p.completed.payload?.document_number ?? ""))}</span>
          <Button size="sm" onClick={p.onOpen}>
            {t.pos.openReceipt}
          </Button>
        </div>
      )}
      {refused.map((r) => (
        <div key={r.key} className="error-box row gap" role="alert">
          <span>{t.pos.keptRefused(r.lines, formatMoney(r.total), r.message)}</span>
          {p.onRingAgain && (
            <Button size="sm" onClick={() => (drop(r.key), p.onRingAgain!(r.body))}>
              {t.pos.ringAgain}
            </Button>
          )}
          <Button size="sm" variant="outline" onClick={() => drop(r.key)}>
            {t.pos.understood}
          </Button>
        </div>
      ))}
    </>
  );
}
