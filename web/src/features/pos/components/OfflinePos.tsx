import { lazy, Suspense, useCallback, useDeferredValue, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useQuery } from "@tanstack/react-query";
import { Minus, Plus, ScanLine, X } from "lucide-react";
import PaymentDialog from "@/components/PaymentDialog";
import { JournalIndicator } from "@/components/till/JournalIndicator";
import { PrinterButton } from "@/components/till/PrinterSettings";
import { leaseText } from "@/components/till/journal-rules";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { VirtualGrid } from "@/components/ui/virtual-grid";
import { addToCart, cartTotals, lineTotal, qtyStep, setLineQty, type CartLine } from "@/lib/cart";
import { grantRemainingMs } from "@/lib/desktop/bridge";
import { desktopStatusQuery, offlineCatalogQuery } from "@/lib/desktop/till-queries";
import type { OfflineCatalogItem } from "@/lib/desktop/types";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { useEmptied } from "@/lib/user-moves";
import { keptSales } from "../kept-sales";
import { formatMoney } from "@/utils/money";
import { formatQty } from "@/utils/qty";
import { focusIfLost } from "@/utils/focus";
import { useRevealChanged } from "@/utils/use-reveal-changed";
import { offlineBlock, offlineLine, plusDisabled, visibleItems } from "../offline-rules";
import { OfflineTile } from "./OfflineTile";
import { useOfflineCodes } from "./use-offline-codes";
import { useOfflineSale } from "./use-offline-sale";
import { useUnansweredQuestion } from "./use-unanswered-question";
import { useHeldQuestion } from "./use-held-question";
import { useTillKeys } from "./use-till-keys";
import "../pos.css";

// Needed only once the till has drawn: it tells of a store that failed, before the next sale goes.
const PageStateNotice = lazy(() => import("@/components/till/PageStateNotice").then((m) => ({ default: m.PageStateNotice })));

const OfflineReceiptDialog = lazy(() => import("./OfflineReceiptDialog"));
const KeptPurchases = lazy(() => import("./KeptPurchases"));
const KeptSaleNote = lazy(() => import("@/components/KeptSaleNote").then((m) => ({ default: m.KeptSaleNote })));
const SalesAwayNote = lazy(() => import("@/components/SalesAwayNote").then((m) => ({ default: m.SalesAwayNote })));

const lineKeyOf = (l: CartLine) => l.key;
const lineQtyOf = (l: CartLine) => l.qty;

const variantKey = (item: OfflineCatalogItem) => item.variant_id;

/** The cashier while the shop's server cannot be reached: sells from the offline catalog into the core's journal. */
export default function OfflinePos() {
  const t = useT();
  const session = useSession();
  const statusQ = useQuery(desktopStatusQuery);
  const catalogQ = useQuery(offlineCatalogQuery);
  const status = statusQ.data;
  const items = useMemo(() => catalogQ.data ?? [], [catalogQ.data]);
  const [cart, setCart] = useState<CartLine[]>([]);
  // A sale recorded here is other input: the next same cart is likelier another purchase.
  useEmptied(cart.length);
  const [search, setSearch] = useState("");
  const [payOpen, setPayOpen] = useState(false);
  // The receipt on the screen outlives this cashier: the online one shows it if the server comes back first.
  const kept = useSyncExternalStore(keptSales.subscribe, keptSales.get);
  const receipt = kept.offline;
  const searchRef = useRef<HTMLInputElement>(null);
  const linesRef = useRevealChanged(cart, lineKeyOf, lineQtyOf);
  // An online sale that got no answer may already be on the server: say so before it is sold again,
  // and ask, once, whether the next purchase is that one.
  const question = useUnansweredQuestion();
  const unanswered = question.unanswered;
  const sale = useOfflineSale({ cart, setCart, status, closePayment: () => setPayOpen(false) });
  // A purchase paid before (here or online) and not seen through, whose goods the cart holds, is asked about too.
  const held = useHeldQuestion({ cart, setCart, pay: () => setPayOpen(true) });

  const block = statusQ.isError ? "noGrant" : offlineBlock(status);
  const total = cartTotals(cart, 0).total;
  // The tiles follow the field when the page has time (see the online cashier).
  const shownSearch = useDeferredValue(search);
  const visible = useMemo(() => visibleItems(items, shownSearch), [items, shownSearch]);
  const left = status ? grantRemainingMs(status) : null;

  const add = useCallback((item: OfflineCatalogItem) => setCart((c) => addToCart(c, offlineLine(item))), []);
  const renderTile = useCallback((item: OfflineCatalogItem) => <OfflineTile item={item} onAdd={add} />, [add]);
  const { growing, enterText } = useOfflineCodes({ items, reading: catalogQ.isFetching, payOpen, add, setSearch, searchRef });

  const openPay = async () => {
    sale.setPayError(null);
    if (question.isAsking()) return;
    if (question.isDue(kept.asked) && (await question.ask(cart))) {
      // That purchase: no second sale; the till completes the kept one under its key once the server answers.
      setCart([]);
      setTimeout(() => searchRef.current?.focus(), 0);
      return;
    }
    await held.openPayment();
  };

  useTillKeys(searchRef, cart.length > 0 && !payOpen, openPay);

  return (
    <div className="pos">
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
      {/* The till's notices in a region of their own: the cart and its pay button keep their room below. */}
      <div className="notices till-notices">
        <div className="warning-box">{t.desktop.offlineBanner}</div>
        <Suspense fallback={null}>
          <PageStateNotice />
          <KeptSaleNote signedIn />
          <SalesAwayNote />
        </Suspense>
        {/* The kept purchase itself is told below, as the till completing it: one notice, not a second one bidding to check before selling again. */}
        {unanswered && kept.awaited === unanswered.key && (
          <div className="warning-box" role="alert">
            {t.desktop.awaitedSale(unanswered.sent.at(-1)?.shownAs ?? "")}
          </div>
        )}
        <Suspense fallback={null}>
          <KeptPurchases />
        </Suspense>
        {block && (
          <div className="error-box" role="alert">
            {block === "noGrant" ? t.desktop.noOfflineGrant : t.desktop.noOfflineShift}
            {/* Why the last renewal brought no grant (a catalog too large for a reply, say). */}
            {block === "noGrant" && status?.sync?.last_error && <div>{t.pos.journal.lastError(status.sync.last_error)}</div>}
          </div>
        )}
      </div>
      <div className="screen-body offline-pos">
        {/* Busy until every item is loaded: a code missing from the tiles so far may be in a page to come. */}
        <section className="offline-catalog" aria-busy={catalogQ.isPending || growing}>
          <div className="pos-search">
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
                // Each Enter ends its text: selected, it is replaced by the keys that follow, not joined.
                e.currentTarget.select();
                enterText(search);
              }}
            />
          </div>
          {catalogQ.isPending ? (
            <p>{t.pos.catalogLoading}</p>
          ) : catalogQ.isSuccess && items.length === 0 ? (
            <p>{t.desktop.offlineCatalogEmpty}</p>
          ) : (
            <VirtualGrid
              className="offline-tiles"
              items={visible}
              itemKey={variantKey}
              renderItem={renderTile}
              minColumnRem={10}
              rowRem={6.5}
              gapRem={0.5}
              resetKey={shownSearch}
            />
          )}
        </section>
        <aside className="form-stack offline-cart" aria-label={t.pos.cart}>
          <div className="field-row">
            <h2>
              {t.pos.cart}
              {cart.length > 0 ? ` · ${cart.length}` : ""}
            </h2>
            <Button variant="ghost" size="sm" onClick={() => setCart([])}>
              {t.pos.clear}
            </Button>
          </div>
          <ul className="plain-list cart-lines" ref={linesRef}>
            {cart.map((l) => {
              const step = qtyStep(l.fractional);
              return (
                <li key={l.key} className="form-stack" data-key={l.key}>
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
          <div className="field-row report-bold cart-total">
            <span>{t.pos.total}</span>
            <span>{formatMoney(total)}</span>
          </div>
          <Button className="cart-pay" disabled={cart.length === 0 || block !== null} onClick={() => void openPay()}>
            {t.pos.pay}
          </Button>
        </aside>
      </div>
      <PaymentDialog
        open={payOpen}
        total={total}
        busy={sale.busy}
        error={sale.payError}
        hideTransfer
        focusAfterClose={() => focusIfLost(searchRef.current)}
        onClose={() => setPayOpen(false)}
        onPay={(p) => void sale.pay(p)}
      />
      {receipt && (
        <Suspense fallback={null}>
          <OfflineReceiptDialog
            shown={receipt}
            onClose={(next) => {
              keptSales.set({ offline: null });
              if (next) setTimeout(() => searchRef.current?.focus(), 0);
            }}
          />
        </Suspense>
      )}
    </div>
  );
}
