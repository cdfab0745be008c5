import { lazy, Suspense } from "react";
import { ArrowRightLeft, Bell, Minus, Plus, Trash2, X, XCircle } from "lucide-react";
import { Button } from "@/components/ui/button";
import { useT } from "@/lib/i18n";
import { toast } from "@/components/ui/toast";
import { useOneAction } from "@/lib/one-action";
import { bpPercent, lineTotal, qtyStep, setLineQty, type CartLine } from "@/lib/cart";
import { usePermission } from "@/lib/session";
import { formatMoney } from "@/utils/money";
import { minutesSince } from "@/utils/minutes";
import { formatQty } from "@/utils/qty";
import { serveBatch } from "../api/serve-batch";
import { canServeBatch, type TabView } from "../rules";
import type { TabDialog, TabItem, TabOrder } from "../types";

const TabReceiptPrint = lazy(() => import("./TabReceiptPrint"));

/** A line's name as the bill shows it, sent or not: product, variant, modifiers, the note quoted. */
const lineName = (name: string, variant: string | null | undefined, mods: unknown[], note: string | null | undefined) => (
  <>
    {name}
    {variant ? ` · ${variant}` : ""}
    {mods.length > 0 && <span className="tab-line-sub">+ {mods.join(", ")}</span>}
    {note && <span className="tab-line-sub"> “{note}”</span>}
  </>
);

export default function BillPane(p: {
  className: string;
  order: TabOrder;
  view: TabView;
  serviceBp: number | null;
  kitchen: boolean;
  newLines: CartLine[];
  newTotal: number;
  setNewLines: (f: (ls: CartLine[]) => CartLine[]) => void;
  sending: boolean;
  /** Keys of the new lines being sent: shown as they go, not changed meanwhile. */
  locked: ReadonlySet<string>;
  onSend: () => void;
  onDialog: (d: TabDialog) => void;
  onChanged: () => Promise<unknown> | void;
}) {
  const t = useT();
  const can = usePermission();
  const { order, view, newLines } = p;
  const n = view.unsent.length + newLines.length;
  const serve = useOneAction({
    run: (batchNo: number) => serveBatch(order.id, batchNo),
    reread: async () => p.onChanged(),
    failed: t.floor.failed,
    tell: toast.error,
  });
  const canPay = view.open && view.lines.length > 0 && n === 0;
  const receiptId = order.status === "completed" ? order.receipts?.[0]?.id : undefined;
  return (
    <section className={p.className} aria-label={t.floor.billTab}>
      <div className="tab-section-head">
        <div>
          <h2 className="floor-tile-name">{t.floor.tabNo(order.number ?? "")}</h2>
          <span className="hint">{t.floor.guestsMinutes(order.guests, minutesSince(order.created_at))}</span>
        </div>
        {view.open && (
          <span>
            <Button size="icon-sm" variant="ghost" aria-label={t.floor.move} title={t.floor.moveTitle} onClick={() => p.onDialog({ kind: "move" })}>
              <ArrowRightLeft size={16} aria-hidden />
            </Button>
            <Button size="icon-sm" variant="ghost" aria-label={t.floor.cancelTab} title={t.floor.cancelTab} onClick={() => p.onDialog({ kind: "cancel" })}>
              <XCircle size={16} aria-hidden />
            </Button>
          </span>
        )}
      </div>
      {!view.open && <p className="hint">{t.floor.closedNote(order.status === "completed")}</p>}

      {newLines.length > 0 && (
        <div className="tab-section">
          <div className="tab-section-head">
            {t.floor.newLines} <span className="hint">{t.floor.notAdded}</span>
          </div>
          {newLines.map((l) => {
            const locked = p.locked.has(l.key);
            const step = (by: 1 | -1) => () => p.setNewLines((ls) => setLineQty(ls, l.key, l.qty + by * qtyStep(l.fractional)));
            return (
            <div key={l.key} className="tab-line" data-testid="new-line">
              <span className="tab-line-name">{lineName(l.productName, l.variantName, l.modifierNames, l.note)}</span>
              <span className="tab-line-amount">{formatMoney(lineTotal(l))}</span>
              <Button size="icon-xs" variant="outline" aria-label={t.floor.dec} disabled={locked} onClick={step(-1)}>
                <Minus size={12} aria-hidden />
              </Button>
              <span>{formatQty(l.qty, l.unit)}</span>
              <Button size="icon-xs" variant="outline" aria-label={t.floor.inc} disabled={locked} onClick={step(1)}>
                <Plus size={12} aria-hidden />
              </Button>
              <Button size="icon-xs" variant="ghost" aria-label={t.floor.remove} disabled={locked} onClick={() => p.setNewLines((ls) => ls.filter((x) => x.key !== l.key))}>
                <Trash2 size={12} aria-hidden />
              </Button>
            </div>
            );
          })}
        </div>
      )}

      {view.unsent.length > 0 && (
        <div className="tab-section">
          <div className="tab-section-head">{t.floor.draft}</div>
          {view.unsent.map((i) => (
            <TabLine key={i.id} item={i} open={view.open} onVoid={() => p.onDialog({ kind: "void", item: i })} />
          ))}
        </div>
      )}

      {view.batches.map((b) => (
        <div key={b.batchNo} className="tab-section" data-testid={`batch-${b.batchNo}`}>
          <div className="tab-section-head">
            {b.batchNo === 0 ? t.floor.other : t.floor.batch(b.batchNo)}
            {canServeBatch(b.lines, view.open) && (
              <Button size="sm" disabled={serve.busy} onClick={() => serve.act(b.batchNo)}>
                {t.floor.served}
              </Button>
            )}
          </div>
          {b.lines.map((i) => (
            <TabLine key={i.id} item={i} open={view.open} onVoid={() => p.onDialog({ kind: "void", item: i })} />
          ))}
        </div>
      ))}

      {view.lines.length === 0 && newLines.length === 0 && <p className="hint">{t.floor.empty}</p>}

      <dl className="tab-totals">
        {(order.service_charge_amount ?? 0) > 0 && (
          <>
            <dt>{t.floor.subtotal}</dt>
            <dd>{formatMoney(order.subtotal_amount ?? 0)}</dd>
            <dt>{t.floor.service(p.serviceBp === null ? null : bpPercent(p.serviceBp))}</dt>
            <dd>{formatMoney(order.service_charge_amount ?? 0)}</dd>
          </>
        )}
        {newLines.length > 0 && (
          <>
            <dt>{t.floor.newLines}</dt>
            <dd>+ {formatMoney(p.newTotal)}</dd>
          </>
        )}
        <dt className="tab-grand">{t.floor.total}</dt>
        <dd className="tab-grand">{formatMoney(order.total_amount ?? 0)}</dd>
      </dl>

      {view.open && (
        <>
          <Button variant="secondary" disabled={n === 0 || p.sending} onClick={p.onSend}>
            {p.kitchen ? t.floor.sendKitchen(n) : t.floor.addToTab(n)}
          </Button>
          {!can("pos.sell") ? (
            <p className="hint">{t.floor.cashierPays}</p>
          ) : (
            <>
              <Button size="lg" disabled={!canPay} onClick={() => p.onDialog({ kind: "pay" })}>
                {t.floor.pay} · {formatMoney(order.total_amount ?? 0)}
              </Button>
              {n > 0 && <p className="hint">{t.floor.sendFirst}</p>}
            </>
          )}
        </>
      )}
      {receiptId && (
        <Suspense fallback={null}>
          <TabReceiptPrint receiptId={receiptId} />
        </Suspense>
      )}
    </section>
  );
}

function TabLine({ item, open, onVoid }: { item: TabItem; open: boolean; onVoid: () => void }) {
  const t = useT();
  const status = item.kitchen_status ?? "none";
  return (
    <div className="tab-line" data-testid="tab-line">
      <span className="tab-line-name">
        {lineName(item.product_name ?? "", item.variant_name, (item.modifiers ?? []).map((m) => m?.name).filter(Boolean), item.note)}
        <span className="tab-line-sub">
          {formatQty(item.qty ?? 0, item.unit ?? "pcs")} × {formatMoney(item.unit_price_amount ?? 0)}
        </span>
      </span>
      {status !== "none" && t.floor.kitchenStatus[status] && (
        <span className={status === "ready" ? "badge badge-ready" : "badge badge-outline"}>
          {status === "ready" && <Bell size={12} aria-hidden />}
          {t.floor.kitchenStatus[status]}
        </span>
      )}
      <span className="tab-line-amount">{formatMoney(item.gross_amount ?? 0)}</span>
      {open && (
        <Button size="icon-xs" variant="ghost" aria-label={t.floor.voidTitle(item.product_name ?? "")} onClick={onVoid}>
          <X size={12} aria-hidden />
        </Button>
      )}
    </div>
  );
}
