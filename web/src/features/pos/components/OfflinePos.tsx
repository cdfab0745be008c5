import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Minus, Plus, ScanLine, X } from "lucide-react";
import { toast } from "@/components/ui/toast";
import PaymentDialog from "@/components/PaymentDialog";
import { JournalIndicator } from "@/components/till/JournalIndicator";
import { PrinterButton } from "@/components/till/PrinterSettings";
import { leaseText } from "@/components/till/journal-rules";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { newUuid } from "@/lib/api/client";
import { addToCart, cartTotals, lineTotal, qtyStep, setLineQty, type CartLine } from "@/lib/cart";
import { desktop, grantRemainingMs, isDesktopError } from "@/lib/desktop/bridge";
import { desktopStatusQuery, offlineCatalogQuery } from "@/lib/desktop/till-queries";
import type { OfflineCatalogItem, RecordSaleInput } from "@/lib/desktop/types";
import { useT } from "@/lib/i18n";
import type { Payment } from "@/lib/payment";
import type { Receipt as ReceiptRecord } from "@/lib/receipt";
import { printReceipt } from "@/lib/receipt-print";
import { useSession } from "@/lib/session";
import { unansweredSale } from "@/lib/unanswered-sale";
import { formatMoney } from "@/utils/money";
import { formatQty } from "@/utils/qty";
import { normalizeScannedCode } from "@/utils/scanner";
import { useScanner } from "@/utils/use-scanner";
import {
  codeIndex,
  findByCode,
  findForEnter,
  keepSaleIdAfter,
  localReceipt,
  offlineBlock,
  offlineLine,
  plusDisabled,
  recordInput,
  soldOut,
  visibleItems,
} from "../offline-rules";
import "../pos.css";

const OfflineReceiptDialog = lazy(() => import("./OfflineReceiptDialog"));

/** The cashier while the shop's server cannot be reached: sells from the offline catalog into the core's journal. */
export default function OfflinePos() {
  const t = useT();
  const session = useSession();
  const queryClient = useQueryClient();
  const statusQ = useQuery(desktopStatusQuery);
  const catalogQ = useQuery(offlineCatalogQuery);
  const status = statusQ.data;
  const items = useMemo(() => catalogQ.data ?? [], [catalogQ.data]);
  const index = useMemo(() => codeIndex(items), [items]);
  const [cart, setCart] = useState<CartLine[]>([]);
  const [search, setSearch] = useState("");
  const [payOpen, setPayOpen] = useState(false);
  const [payError, setPayError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [receipt, setReceipt] = useState<{ record: ReceiptRecord; seq: number } | null>(null);
  // The sale id of the current attempt, with what was sent under it.
  const pending = useRef<{ id: string; input: RecordSaleInput } | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  // An online sale that got no answer may already be on the server: say so before it is sold again.
  const [unanswered] = useState(() => unansweredSale.get() !== null);

  const block = statusQ.isError ? "noGrant" : offlineBlock(status);
  const total = cartTotals(cart, 0).total;
  const visible = visibleItems(items, search);
  const left = status ? grantRemainingMs(status) : null;

  const add = (item: OfflineCatalogItem) => setCart((c) => addToCart(c, offlineLine(item)));
  const openPay = () => {
    setPayError(null);
    setPayOpen(true);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "F2") {
        e.preventDefault();
        searchRef.current?.focus();
      } else if (e.key === "F4") {
        e.preventDefault();
        if (cart.length > 0 && !payOpen) openPay();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [cart.length, payOpen]);

  useScanner((raw) => {
    const code = normalizeScannedCode(raw);
    const item = findByCode(index, code);
    if (item) add(item);
    else toast.error(t.desktop.unknownCode(code));
  });

  async function pay(payments: Payment[]) {
    setBusy(true);
    setPayError(null);
    try {
      let input: RecordSaleInput;
      const kept = pending.current;
      if (kept) {
        // After a storage failure the sale may be in the journal after all: then it is sent
        // again exactly as it was, so the core answers the stored sale instead of a second one.
        const stored = await desktop.journalList(null, 100).then(
          (entries) => entries.some((e) => e.client_sale_id === kept.id),
          () => false,
        );
        input = stored ? kept.input : recordInput(kept.id, cart, payments);
      } else {
        input = recordInput(newUuid(), cart, payments);
      }
      pending.current = { id: input.client_sale_id, input };
      const sale = await desktop.recordSale(input);
      pending.current = null;
      const record = localReceipt(sale, session, status);
      setPayOpen(false);
      setCart([]);
      setReceipt({ record, seq: sale.device_seq });
      toast.success(t.desktop.savedOffline, { description: t.desktop.savedOfflineHint });
      desktop.printers().then(
        (p) => {
          if (p.settings?.auto_print && p.settings.printer) void printReceipt(record, t);
        },
        () => undefined,
      );
      void queryClient.invalidateQueries({ queryKey: desktopStatusQuery.queryKey });
      void queryClient.invalidateQueries({ queryKey: offlineCatalogQuery.queryKey });
    } catch (e) {
      if (isDesktopError(e)) {
        if (!keepSaleIdAfter(e.code)) pending.current = null;
        setPayError(e.message);
      } else {
        pending.current = null;
        setPayError(t.pos.saleFailed);
      }
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="screen">
      <header className="pos-header till-header">
        <div className="pos-who">
          {session.tenant.name} · {session.user.display_name}
        </div>
        <strong className="tone-warning">{t.desktop.offlineMode}</strong>
        <div className="till-tools">
          <JournalIndicator />
          <PrinterButton />
          {left !== null && <span>{t.desktop.leaseLeft(leaseText(left, t))}</span>}
        </div>
      </header>
      <div className="warning-box">{t.desktop.offlineBanner}</div>
      {unanswered && (
        <div className="warning-box" role="alert">
          {t.desktop.unansweredSale}
        </div>
      )}
      {block && (
        <div className="error-box" role="alert">
          {block === "noGrant" ? t.desktop.noOfflineGrant : t.desktop.noOfflineShift}
          {/* Why the last renewal brought no grant (a catalog too large for a reply, say). */}
          {block === "noGrant" && status?.sync?.last_error && <div>{t.pos.journal.lastError(status.sync.last_error)}</div>}
        </div>
      )}
      <div className="screen-body offline-pos">
        <section>
          <div className="field-row">
            <ScanLine size={18} aria-hidden />
            <Input
              ref={searchRef}
              data-scanner="native"
              value={search}
              autoFocus
              placeholder={t.pos.searchPlaceholder}
              aria-label={t.pos.search}
              onChange={(e) => setSearch(e.target.value)}
              onKeyDown={(e) => {
                if (e.key !== "Enter") return;
                e.preventDefault();
                const { code, item } = findForEnter(index, visible, search);
                if (!code) return;
                if (item) {
                  add(item);
                  setSearch("");
                } else toast.error(t.desktop.unknownCode(code));
              }}
            />
          </div>
          {catalogQ.isPending ? (
            <p>{t.pos.catalogLoading}</p>
          ) : catalogQ.isSuccess && items.length === 0 ? (
            <p>{t.desktop.offlineCatalogEmpty}</p>
          ) : (
            <div className="offline-tiles">
              {visible.map((item) => {
                const out = soldOut(item);
                return (
                  <button key={item.variant_id} type="button" className="offline-tile" disabled={out} onClick={() => add(item)}>
                    <span>
                      {item.product_name}
                      {item.variant_name ? ` · ${item.variant_name}` : ""}
                    </span>
                    <strong>{formatMoney(item.price_amount)}</strong>
                    <span className="hint">
                      {!item.track_stock
                        ? ((t.units as Record<string, string>)[item.unit] ?? item.unit)
                        : out
                          ? t.pos.soldOut
                          : t.desktop.quotaLeft(formatQty(item.quota_left ?? 0, item.unit))}
                    </span>
                  </button>
                );
              })}
            </div>
          )}
        </section>
        <aside className="form-stack" aria-label={t.pos.cart}>
          <div className="field-row">
            <h2>
              {t.pos.cart}
              {cart.length > 0 ? ` · ${cart.length}` : ""}
            </h2>
            <Button variant="ghost" size="sm" onClick={() => setCart([])}>
              {t.pos.clear}
            </Button>
          </div>
          <ul className="plain-list">
            {cart.map((l) => {
              const step = qtyStep(l.fractional);
              return (
                <li key={l.key} className="form-stack">
                  <div className="field-row">
                    <span>
                      {l.productName}
                      {l.variantName ? ` · ${l.variantName}` : ""}
                    </span>
                    <strong>{formatMoney(lineTotal(l))}</strong>
                  </div>
                  <div className="field-row">
                    <Button size="icon-sm" variant="outline" aria-label={t.pos.dec} onClick={() => setCart((c) => setLineQty(c, l.key, l.qty - step))}>
                      <Minus size={14} />
                    </Button>
                    <span>{formatQty(l.qty, l.unit)}</span>
                    <Button
                      size="icon-sm"
                      variant="outline"
                      aria-label={t.pos.inc}
                      disabled={plusDisabled(l)}
                      onClick={() => setCart((c) => setLineQty(c, l.key, l.qty + step))}
                    >
                      <Plus size={14} />
                    </Button>
                    <Button size="icon-sm" variant="ghost" aria-label={t.pos.remove} onClick={() => setCart((c) => setLineQty(c, l.key, 0))}>
                      <X size={14} />
                    </Button>
                  </div>
                </li>
              );
            })}
          </ul>
          <div className="field-row report-bold">
            <span>{t.pos.total}</span>
            <span>{formatMoney(total)}</span>
          </div>
          <Button disabled={cart.length === 0 || block !== null} onClick={openPay}>
            {t.pos.pay}
          </Button>
        </aside>
      </div>
      <PaymentDialog
        open={payOpen}
        total={total}
        busy={busy}
        error={payError}
        hideTransfer
        onClose={() => setPayOpen(false)}
        onPay={(p) => void pay(p)}
      />
      {receipt && (
        <Suspense fallback={null}>
          <OfflineReceiptDialog
            receipt={receipt.record}
            seq={receipt.seq}
            onClose={(next) => {
              setReceipt(null);
              if (next) setTimeout(() => searchRef.current?.focus(), 0);
            }}
          />
        </Suspense>
      )}
    </div>
  );
}
