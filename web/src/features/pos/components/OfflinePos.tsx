import { lazy, memo, Suspense, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Minus, Plus, ScanLine, X } from "lucide-react";
import { toast } from "@/components/ui/toast";
import PaymentDialog from "@/components/PaymentDialog";
import { JournalIndicator } from "@/components/till/JournalIndicator";
import { PrinterButton } from "@/components/till/PrinterSettings";
import { leaseText } from "@/components/till/journal-rules";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { VirtualGrid } from "@/components/ui/virtual-grid";
import { newUuid } from "@/lib/api/client";
import { addToCart, cartTotals, lineTotal, qtyStep, setLineQty, type CartLine } from "@/lib/cart";
import { desktop, grantRemainingMs, isDesktopError, toDesktopError } from "@/lib/desktop/bridge";
import { isGrowingCatalog } from "@/lib/desktop/offline-catalog";
import { desktopStatusQuery, offlineCatalogQuery } from "@/lib/desktop/till-queries";
import type { OfflineCatalogItem, RecordedSale, RecordSaleInput } from "@/lib/desktop/types";
import { useT } from "@/lib/i18n";
import type { Payment } from "@/lib/payment";
import { useSession } from "@/lib/session";
import { printReceipt } from "@/lib/receipt-print";
import { tellPrinted } from "@/components/print-notice";
import { unansweredSale } from "@/lib/unanswered-sale";
import { useEmptied, userMoves } from "@/lib/user-moves";
import type { SaleBody } from "../sale-rules";
import { keptSales } from "../kept-sales";
import { forgetReceiptWhenClosed } from "../owed-work";
import { forgetReceipt, oweReceipt } from "@/lib/owed";
import { formatMoney } from "@/utils/money";
import { formatQty } from "@/utils/qty";
import { normalizeScannedCode } from "@/utils/scanner";
import { useScanner } from "@/utils/use-scanner";
import { paymentDialogIsOpen, scanHeldByDialog } from "@/lib/payment-open";
import { focusIfLost, useSelectLeftText } from "@/utils/focus";
import { afterPaint, nextPaint, useMadeAfterPaint } from "@/utils/use-made-after-paint";
import { useRevealChanged } from "@/utils/use-reveal-changed";
import {
  type CodeIndex,
  codeIndex,
  coreFindsCode,
  findByCode,
  findForEnter,
  keepSaleIdAfter,
  leftAfter,
  localReceipt,
  nextCodeIndex,
  noteVariantPositions,
  offlineBlock,
  offlineLine,
  plusDisabled,
  prepareSearch,
  quotasAfterSale,
  recordInput,
  sameLines,
  sameSale,
  soldOut,
  tenderedOverJournalMax,
  visibleItems,
} from "../offline-rules";
import "../pos.css";

const OfflineReceiptDialog = lazy(() => import("./OfflineReceiptDialog"));
const KeptPurchases = lazy(() => import("./KeptPurchases"));

const lineKeyOf = (l: CartLine) => l.key;
const lineQtyOf = (l: CartLine) => l.qty;

const variantKey = (item: OfflineCatalogItem) => item.variant_id;

/** One item's tile; drawn again only when its item changed (a new quota after a sale), not with the cart or dialogs. */
const OfflineTile = memo(function OfflineTile({ item, onAdd }: { item: OfflineCatalogItem; onAdd: (item: OfflineCatalogItem) => void }) {
  const t = useT();
  const out = soldOut(item);
  return (
    <button type="button" className="offline-tile" disabled={out} onClick={() => onAdd(item)}>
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
});

/**
 * The code index of the items, made after their tiles are drawn rather than before (a scan that
 * comes first makes it then), and made again after a sale from the one before.
 * The search texts are made between frames too, so the first key typed does not make 40,000 of them.
 */
function useCodeIndex(items: readonly OfflineCatalogItem[]): () => CodeIndex {
  return useMadeAfterPaint(items, makeCodeIndex, { wait: isGrowingCatalog(items), alongside: prepareAfterPaint });
}

// The variants' places too, so that a sale's quotas are put in without going through the catalog.
const prepareAfterPaint = (items: readonly OfflineCatalogItem[]) => {
  noteVariantPositions(items);
  return prepareSearch(items);
};

const makeCodeIndex = (
  now: readonly OfflineCatalogItem[],
  before: { list: readonly OfflineCatalogItem[]; value: CodeIndex } | null,
) => (before ? nextCodeIndex(before.value, before.list, now) : codeIndex(now));

/** The cashier while the shop's server cannot be reached: sells from the offline catalog into the core's journal. */
export default function OfflinePos() {
  const t = useT();
  const session = useSession();
  const queryClient = useQueryClient();
  const statusQ = useQuery(desktopStatusQuery);
  const catalogQ = useQuery(offlineCatalogQuery);
  const status = statusQ.data;
  const items = useMemo(() => catalogQ.data ?? [], [catalogQ.data]);
  const index = useCodeIndex(items);
  // A code looked for while the first read of the catalog goes on may be in a page still to come.
  const growing = isGrowingCatalog(items) && catalogQ.isFetching;
  const waiting = useRef<(() => void)[]>([]);
  const [cart, setCart] = useState<CartLine[]>([]);
  // A sale recorded here is other input: the next same cart is likelier another purchase.
  useEmptied(cart.length);
  const [search, setSearch] = useState("");
  const [payOpen, setPayOpen] = useState(false);
  const [payError, setPayError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The receipt on the screen outlives this cashier: the online one shows it if the server comes back first.
  const kept = useSyncExternalStore(keptSales.subscribe, keptSales.get);
  const receipt = kept.offline;
  // The sale id of the current attempt, with what was sent under it.
  const pending = useRef<{ id: string; input: RecordSaleInput } | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const selectLeftText = useSelectLeftText(searchRef);
  const linesRef = useRevealChanged(cart, lineKeyOf, lineQtyOf);
  // An online sale that got no answer may already be on the server: say so before it is sold again,
  // and ask, once, whether the next purchase is that one.
  const unanswered = useSyncExternalStore(unansweredSale.subscribe, unansweredSale.get);

  const block = statusQ.isError ? "noGrant" : offlineBlock(status);
  const total = cartTotals(cart, 0).total;
  // The tiles follow the field when the page has time (see the online cashier).
  const shownSearch = useDeferredValue(search);
  const visible = useMemo(() => visibleItems(items, shownSearch), [items, shownSearch]);
  const left = status ? grantRemainingMs(status) : null;

  const add = useCallback((item: OfflineCatalogItem) => setCart((c) => addToCart(c, offlineLine(item))), []);
  const renderTile = useCallback((item: OfflineCatalogItem) => <OfflineTile item={item} onAdd={add} />, [add]);

  // A code the pages read so far lack is asked of the core at once, which answers the items it may stand
  // for; `again` then looks for it among them. A code the core folds otherwise, a failure or an answer
  // without it waits for the read's end (`again` gets no index, or one without the code).
  const askCore = (code: string, again: (asked: CodeIndex) => void) => {
    void desktop.offlineCatalogCode(code).then(
      (found) => again(codeIndex(found)),
      () => again(codeIndex([])),
    );
  };

  // Enter in the search field; keys that reached no field and were not a scan come here too, shown in the field.
  const enterText = (text: string, asked?: CodeIndex) => {
    const enter = findForEnter(index(), visibleItems(items, text), text);
    const { code } = enter;
    const item = (asked && findByCode(asked, code)) || enter.item;
    if (!code) return;
    if (item) {
      add(item);
      // A code asked of the core comes back later: the keys typed since (the next scan's) stay.
      setSearch((now) => (now === text ? "" : now));
    } else if (growing && !asked && coreFindsCode(code)) askCore(code, (found) => enterTextRef.current(text, found));
    else if (growing) waiting.current.push(() => enterTextRef.current(text));
    else {
      toast.error(t.desktop.unknownCode(code));
      selectLeftText(text);
    }
  };
  // As at the online till: a scan while paying is neither typed into the dialog nor added behind it.
  const scannedWhilePaying = () => toast.warning(t.pos.scanWhilePaying);
  const scanned = (raw: string, asked?: CodeIndex) => {
    if (payOpen || paymentDialogIsOpen()) return scannedWhilePaying();
    if (scanHeldByDialog()) return;
    const code = normalizeScannedCode(raw);
    const item = (asked && findByCode(asked, code)) || findByCode(index(), code);
    if (item) add(item);
    else if (growing && !asked && coreFindsCode(code)) askCore(code, (found) => scannedRef.current(raw, found));
    else if (growing) waiting.current.push(() => scannedRef.current(raw));
    else toast.error(t.desktop.unknownCode(code));
  };
  const enterTextRef = useRef(enterText);
  enterTextRef.current = enterText;
  const scannedRef = useRef(scanned);
  scannedRef.current = scanned;
  useEffect(() => {
    if (growing || waiting.current.length === 0) return;
    const now = waiting.current;
    waiting.current = [];
    for (const again of now) again();
  }, [growing]);
  const asking = useRef(false);
  const openPay = async () => {
    setPayError(null);
    const sent = unanswered?.sent.at(-1);
    if (asking.current) return;
    if (unanswered && sent && kept.asked !== unanswered.key && userMoves.ask) {
      // Only the cashier knows whether the customer is still the one whose sale got no answer.
      keptSales.set({ asked: unanswered.key });
      const body = sent.body as SaleBody;
      asking.current = true;
      // The online total holds what the offline cart does not show (a service charge at a table): said so.
      const service = body.fulfillment_type === "dine_in" ? ` (${t.idem.withService})` : "";
      const same = await userMoves.ask(
        `${sent.shownAs} — ${formatMoney(body.payments.reduce((sum, p) => sum + p.amount, 0))}${service}`,
        !sameLines(body.items, cart) || !!sent.since,
        true,
      );
      asking.current = false;
      if (same) {
        // That purchase: no second sale; the till completes the kept one under its key once the server answers.
        setCart([]);
        keptSales.set({ awaited: unanswered.key });
        setTimeout(() => searchRef.current?.focus(), 0);
        return;
      }
    }
    setPayOpen(true);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "F2") {
        e.preventDefault();
        searchRef.current?.focus();
      } else if (e.key === "F4") {
        e.preventDefault();
        if (cart.length > 0 && !payOpen) void openPay();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  useScanner(scanned, {
      onMissed: (text) => {
        if (payOpen || paymentDialogIsOpen()) return scannedWhilePaying();
        if (scanHeldByDialog()) return;
        setSearch(text);
        searchRef.current?.focus();
        enterText(text);
      },
      known: (code) => findByCode(index(), code) !== null,
  });

  // A sale changes only the quotas of what it sold: the shown catalog takes them from the recorded
  // lines and is marked stale for the next screen that reads it. A read still going on, or a sale the
  // journal held from an earlier attempt, is read again whole, since the list may not hold its quotas yet.
  function learnQuotas(sale: RecordedSale, earlier: boolean) {
    const key = offlineCatalogQuery.queryKey;
    const reading = queryClient.getQueryState(key)?.fetchStatus === "fetching";
    if (earlier || sale.replayed || reading || !queryClient.getQueryData(key)) {
      void queryClient.invalidateQueries({ queryKey: key });
      return;
    }
    queryClient.setQueryData(key, (list) => (list ? (quotasAfterSale(list, sale.lines) as OfflineCatalogItem[]) : list));
    void queryClient.invalidateQueries({ queryKey: key, refetchType: "none" });
  }

  async function pay(payments: Payment[]) {
    setBusy(true);
    setPayError(null);
    try {
      const kept = pending.current;
      const asked = recordInput(kept?.id ?? newUuid(), cart, payments);
      let input = asked;
      if (kept) {
        // After a storage failure the earlier attempt may be in the journal after all. Then it is
        // sent again exactly as it was, so the core answers that sale and no other is made of it;
        // a journal that cannot be read decides nothing, so the attempt stops with the cart kept.
        let stored: boolean;
        try {
          stored = (await desktop.journalList(null, 100)).some((e) => e.client_sale_id === kept.id);
        } catch (e) {
          setPayError(toDesktopError(e).message);
          return;
        }
        if (stored) input = kept.input;
      }
      pending.current = { id: input.client_sale_id, input };
      // Its receipt is owed to the screen, where it outlives a crash, before the journal records it.
      await oweReceipt(input);
      const sale = await desktop.recordSale(input);
      pending.current = null;
      // The window draws nothing while the core writes its journal; the receipt waits for the frame
      // that comes after the write, or the write and the two dialogs made one long frame.
      await nextPaint();
      // The journal holds another cart than the one on screen: its receipt is shown for what it
      // holds, and what it lacks stays in the cart to be sold.
      const earlier = !sameSale(input, asked);
      const left = earlier ? leftAfter(cart, input.lines) : [];
      const record = localReceipt(sale, session, status);
      setPayOpen(false);
      setCart(left);
      keptSales.set({ offline: { record, seq: sale.device_seq, note: earlier ? (left.length > 0 ? "left" : "stored") : null } });
      forgetReceiptWhenClosed(record.id);
      // The notice is drawn once the receipt is on the screen: drawn with it, the two dialogs and
      // the notice made one long frame.
      if (!earlier) afterPaint(() => toast.success(t.desktop.savedOffline, { description: t.desktop.savedOfflineHint }));
      desktop.printers().then(
        (p) => {
          if (p.settings?.auto_print && p.settings.printer && !keptSales.printed(record.id)) void printReceipt(keptSales.printing(record), t).then(tellPrinted);
        },
        () => undefined,
      );
      void queryClient.invalidateQueries({ queryKey: desktopStatusQuery.queryKey });
      learnQuotas(sale, earlier);
    } catch (e) {
      if (isDesktopError(e)) {
        // Refused: nothing was recorded, and the cart is still on the screen.
        if (!keepSaleIdAfter(e.code)) (pending.current = null), void forgetReceipt();
        setPayError(tenderedOverJournalMax(e.code, payments) ? t.pos.tooMuch : e.message);
      } else {
        pending.current = null;
        setPayError(t.pos.saleFailed);
      }
    } finally {
      setBusy(false);
    }
  }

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
      <div className="warning-box">{t.desktop.offlineBanner}</div>
      {unanswered && (
        <div className="warning-box" role="alert">
          {kept.awaited === unanswered.key ? t.desktop.awaitedSale(unanswered.sent.at(-1)?.shownAs ?? "") : t.desktop.unansweredSale}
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
        busy={busy}
        error={payError}
        hideTransfer
        focusAfterClose={() => focusIfLost(searchRef.current)}
        onClose={() => setPayOpen(false)}
        onPay={(p) => void pay(p)}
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
