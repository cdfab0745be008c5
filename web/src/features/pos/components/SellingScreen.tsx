import { lazy, Suspense, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "@/components/ui/toast";
import { tellPrinted } from "@/components/print-notice";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { desktop, isDesktopShell } from "@/lib/desktop/bridge";
import { addToCart, cartTotals, linesText, withoutItems, type CartLine, type NewCartLine, type SentItem } from "@/lib/cart";
import { keptLines, keptSaleAttempts, keptShift, keptTotal, keptVersion, unansweredSale } from "@/lib/unanswered-sale";
import { useEmptied, userMoves } from "@/lib/user-moves";
import { pricedVariants, type CatalogProduct } from "@/lib/catalog-types";
import type { Receipt } from "@/lib/receipt";
import { replaceShown } from "@/lib/receipt-shown";
import { normalizeScannedCode } from "@/utils/scanner";
import { useScanner } from "@/utils/use-scanner";
import { paymentDialogIsOpen, scanHeldByDialog } from "@/lib/scan-hold";
import { focusIfLost, useSelectLeftText } from "@/utils/focus";
import { afterPaint, useMadeAfterPaint } from "@/utils/use-made-after-paint";
import { prepareProductSearch } from "@/lib/catalog-search";
import { posCatalogQuery } from "../api/catalog";
import { lookupCode } from "../api/lookup";
import type { OpenShift } from "../api/my-shifts";
import { addsAtOnce, buildCodeIndex, catalogFailure, findInIndex, linesFromItems, needsDialog, oneUnit, visibleProducts } from "../rules";
import { CatalogArea } from "./CatalogArea";
import { CartPanel, type Customer } from "./CartPanel";
import { formatMoney } from "@/utils/money";
import type { EarlierSale } from "./SaleReceiptDialog";
import { keptSales, useUntakenReceipts } from "../kept-sales";
import { paidBeforeAnswered, paidBeforeStart, useOwedRefusals } from "@/lib/owed";
import { sameGoods, type SaleBody } from "../sale-rules";

/** A purchase whose lines the cart may hold: kept unanswered, or completed by the till while they stayed in the cart. */
interface HeldPurchase {
  key: string;
  lines: string;
  total: number;
  items: readonly SentItem[];
  done: boolean;
}

const loadPayment = () => import("./SalePayment");
const loadProduct = () => import("@/components/ProductDialog");
const loadReceipt = () => import("./SaleReceiptDialog");
const loadAutoPrint = () => import("@/lib/auto-print");
const loadDialog = () => import("@/components/ui/dialog").then((m) => m.preloadDialog());
const SalePayment = lazy(loadPayment);
const ProductDialog = lazy(loadProduct);
const SaleReceiptDialog = lazy(loadReceipt);
const OfflineReceiptDialog = lazy(() => import("./OfflineReceiptDialog"));
const CartSheet = lazy(() => import("./CartSheet"));
const CustomerPicker = lazy(() => import("./CustomerPicker"));
const KeptPurchases = lazy(() => import("./KeptPurchases"));

const EMPTY: never[] = [];

/** Catalog, cart, payment and receipt of one open shift. */
export function SellingScreen({ shift }: { shift: OpenShift }) {
  const t = useT();
  const qc = useQueryClient();
  const session = useSession();
  const branch = (session.branches ?? []).find((b) => b.id === shift.branch_id) ?? null;
  const dineInEnabled = branch?.dine_in_enabled === true;
  const serviceBp = typeof branch?.service_charge_bp === "number" ? branch.service_charge_bp : 0;
  const catalog = useQuery(posCatalogQuery(shift.branch_id));

  const [cart, setCart] = useState<CartLine[]>([]);
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState<string | null>(null);
  const [dineIn, setDineIn] = useState(dineInEnabled);
  const [table, setTable] = useState("");
  const [customer, setCustomer] = useState<Customer | null>(null);
  const [paying, setPaying] = useState(false);
  const [payError, setPayError] = useState<string | null>(null);
  const [choosing, setChoosing] = useState<CatalogProduct | null>(null);
  const [receipt, setReceipt] = useState<Receipt | null>(null);
  const [earlier, setEarlier] = useState<EarlierSale | null>(null);
  // What the offline cashier left: its receipt still on the screen, and the unanswered sale it awaited, now answered.
  const kept = useSyncExternalStore(keptSales.subscribe, keptSales.get);
  const printOnline = (sold: Receipt) =>
    void loadAutoPrint()
      .then((m) =>
        m.autoPrintOnce(qc, sold, session.modules, (printed) => setReceipt(replaceShown(printed)), tellPrinted),
      )
      .then(tellPrinted);
  // Paid before a restart: the receipt says so.
  const [receiptBefore, setReceiptBefore] = useState(false);
  // A booking whose receipt is owed (completed by the till by itself, or paid before a restart): its receipt
  // at once on an idle till, else a notice that opens it (and prints it, as any till sale).
  const untaken = useUntakenReceipts();
  const idle = cart.length === 0 && !paying && !receipt && !choosing && !kept.offline;
  // Each is met once: one that came while the cashier was busy stays a notice.
  const met = useRef(new Set<string>());
  useEffect(() => {
    const fresh = untaken.filter((u) => !met.current.has(u.receipt.id));
    if (fresh.length === 0) return;
    for (const u of fresh) {
      met.current.add(u.receipt.id);
      if (!u.printed) printOnline(u.receipt);
    }
    void qc.invalidateQueries({ queryKey: ["shift", shift.id] });
    if (!idle) return;
    setReceipt(fresh[0].receipt);
    setReceiptBefore(fresh[0].before);
  }, [untaken, idle]);
  // The receipt on the screen is this screen's to tell; gone with the screen unclosed, it is told again elsewhere.
  const shownId = receipt?.id;
  useEffect(() => {
    if (!shownId) return;
    keptSales.take(shownId);
    return () => keptSales.release(shownId);
  }, [shownId]);
  // The cart emptied while a sale's reply is missing: a cart paid after it is likely a new purchase.
  const emptied = useRef(false);
  useEffect(() => {
    if (cart.length === 0 && unansweredSale.get()) emptied.current = true;
  }, [cart.length]);
  // The page's keeper hears it too: the same cart paid after it suggests "a new one".
  useEmptied(cart.length);
  // The cashier's purchases of this shift the till keeps, and those it completed by itself while their
  // lines stayed in the cart: a payment of a cart that holds their lines asks first whether they are
  // that purchase. The cart emptied ends both the completed ones and the answers given.
  const keptNow = useSyncExternalStore(unansweredSale.subscribe, keptVersion);
  const owedRefused = useOwedRefusals();
  const heldKept = useRef(new Map<string, HeldPurchase>());
  const heldDone = useRef(new Map<string, HeldPurchase>());
  const heldAnswered = useRef(new Set<string>());
  useEffect(() => {
    const now = new Map<string, HeldPurchase>();
    for (const { attempt: a } of keptSaleAttempts()) {
      const items = (a.sent[0].body as { items?: SentItem[] } | null)?.items;
      if (keptShift(a) === shift.id && Array.isArray(items)) now.set(a.key, { key: a.key, lines: keptLines(a), total: keptTotal(a), items, done: false });
    }
    const refused = new Set(owedRefused.map((r) => r.key));
    for (const [key, gone] of heldKept.current) {
      if (!now.has(key) && !refused.has(key) && cart.length > 0) heldDone.current.set(key, { ...gone, done: true });
    }
    heldKept.current = now;
  }, [keptNow]);
  useEffect(() => {
    if (cart.length > 0) return;
    heldDone.current.clear();
    heldAnswered.current.clear();
  }, [cart.length]);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [pickingCustomer, setPickingCustomer] = useState(false);
  const searchRef = useRef<HTMLInputElement>(null);
  const selectLeftText = useSelectLeftText(searchRef);

  const rate = dineIn ? serviceBp : 0;
  const totals = cartTotals(cart, rate);
  const products = catalog.data?.products ?? EMPTY;
  const groups = catalog.data?.modifier_groups ?? EMPTY;
  // The tiles come first: the code index and the search texts are made after they are drawn.
  const index = useMadeAfterPaint(products, buildCodeIndex, { alongside: prepareProductSearch });
  // The field shows each key at once; the tiles follow when the page has time, and the keys of a
  // scan typed into the field are not each waited for by a redraw of the tiles.
  const shownSearch = useDeferredValue(search);
  const visible = useMemo(() => visibleProducts(catalog.data, shownSearch, category), [catalog.data, shownSearch, category]);

  // Fresh catalog data keeps the core's offline grant and snapshot in step with the screen.
  // The core's sync reads the catalog too, and on a small till it would share the processor with the
  // first tiles: it starts once they are drawn.
  useEffect(() => {
    if (!catalog.dataUpdatedAt || !isDesktopShell()) return;
    return afterPaint(() =>
      desktop.syncNow().then(
        () => void qc.invalidateQueries({ queryKey: ["desktop-status"] }),
        (e) => console.error("desktop sync failed", e),
      ),
    );
  }, [catalog.dataUpdatedAt, qc]);

  // Paying must not need the server's files: a connection lost before the first payment would
  // otherwise take the till, and its cart, with the failed download. Fetched once the till is drawn.
  useEffect(() => {
    for (const load of [loadPayment, loadReceipt, loadAutoPrint, loadDialog]) load().catch(() => undefined);
  }, []);

  const focusSearch = useCallback(() => setTimeout(() => searchRef.current?.focus(), 0), []);
  const add = useCallback((line: NewCartLine) => setCart((c) => addToCart(c, line)), []);

  const tap = useCallback(
    (product: CatalogProduct) => {
      const variants = pricedVariants(product);
      if (variants.length === 0) return;
      if (addsAtOnce(product)) add(oneUnit(product, variants[0]));
      else setChoosing(product);
    },
    [add],
  );

  const findByCode = useCallback(
    async (code: string): Promise<boolean> => {
      const hit = findInIndex(index(), code);
      if (hit) {
        if (needsDialog(hit.product)) setChoosing(hit.product);
        else add(oneUnit(hit.product, hit.variant));
        return true;
      }
      try {
        const found = await lookupCode(code);
        const product = products.find((p) => p.id === found.product_id);
        const variant = product ? pricedVariants(product).find((v) => v.id === found.variant_id) : undefined;
        if (!product || !variant) return false;
        add(oneUnit(product, variant));
        return true;
      } catch {
        return false;
      }
    },
    [index, products, add],
  );

  // Without a catalog no code can be found: the cashier is told why, not that the code is unknown.
  const failure = useMemo(() => {
    if (!catalog.isError || catalog.data) return null;
    return catalogFailure(catalog.error, { catalogFailed: t.pos.catalogFailed, catalogTooLarge: t.pos.catalogTooLarge, error: t.common.error });
  }, [catalog.isError, catalog.data, catalog.error, t]);
  const notFound = useCallback(
    (code: string) => toast.error(failure ? failure[0] : t.pos.notFoundCode(code)),
    [t, failure],
  );

  // Enter in the search field, also for keys that reached no field and were not taken for a scan:
  // those are put into the field first, so the cashier sees them and what they find is added.
  const enterText = async (text: string) => {
    const code = normalizeScannedCode(text);
    if (code === "") return;
    // The field may already hold the next scan's keys (a code asked of the server takes a while):
    // they stay.
    const clear = () => setSearch((now) => (now === text ? "" : now));
    if (await findByCode(code)) {
      clear();
      return;
    }
    // The tiles may still show an earlier text: the one product is looked for by this one.
    const matching = visibleProducts(catalog.data, text, category);
    if (matching.length === 1) {
      tap(matching[0]);
      clear();
      return;
    }
    notFound(code);
    selectLeftText(text);
  };
  const enterRef = useRef(enterText);
  enterRef.current = enterText;
  // Each Enter ends its text: it stays selected while it is looked for, so that the keys of a scan
  // that follows at once replace it rather than join it.
  const onEnter = useCallback(() => {
    const field = searchRef.current;
    field?.select();
    void enterRef.current(field?.value ?? "");
  }, []);

  // A scan is never the payment's: its digits are taken back out of the amount field and its Enter
  // confirms nothing. Nor is it added behind the dialog's back, to a total the cashier has already named.
  const scannedWhilePaying = () => toast.warning(t.pos.scanWhilePaying);
  useScanner(
    async (burst) => {
      if (paying || paymentDialogIsOpen()) return scannedWhilePaying();
      if (scanHeldByDialog()) return;
      const code = normalizeScannedCode(burst);
      if (code !== "" && !(await findByCode(code))) notFound(code);
    },
    {
      onMissed: (text) => {
        if (paying || paymentDialogIsOpen()) return scannedWhilePaying();
        if (scanHeldByDialog()) return;
        setSearch(text);
        searchRef.current?.focus();
        void enterText(text);
      },
      known: (code) => findInIndex(index(), code) !== null,
    },
  );

  const refetchCatalog = catalog.refetch;
  const retryCatalog = useCallback(() => void refetchCatalog(), [refetchCatalog]);

  const chooseCategory = useCallback((id: string | null) => {
    setCategory(id);
    setSearch("");
  }, []);

  const openPaymentNow = useCallback(() => {
    setSheetOpen(false);
    setPaying(true);
  }, []);
  const asking = useRef(false);
  const openPayment = useCallback(async () => {
    if (asking.current) return;
    // A kept purchase with the very same goods is asked about at the press, as that purchase.
    const held = [...heldKept.current.values(), ...heldDone.current.values()].find(
      (h) => !heldAnswered.current.has(h.key) && (h.done || !sameGoods({ items: h.items as SaleBody["items"] }, { items: cart.map((l) => ({ variant_id: l.variantId, qty: l.qty, modifier_ids: [...l.modifierIds] })) })) && linesText(cart, h.items) !== "",
    );
    let now = cart;
    if (held && userMoves.askHeld) {
      const what = linesText(now, held.items);
      const say = held.done ? t.keptOwner.heldDone : t.keptOwner.heldAsk;
      asking.current = true;
      const keep = await userMoves.askHeld(say(what, held.lines, formatMoney(held.total)), emptied.current).finally(() => (asking.current = false));
      heldAnswered.current.add(held.key);
      if (!keep) {
        now = withoutItems(now, held.items);
        setCart(now);
        if (now.length === 0) return;
      }
    }
    // A purchase paid before a restart (its receipt shown after it): a cart with its goods may be that
    // purchase rung up again. Asked once each, the likelier answer "that was it"; what the cashier says stands.
    const before = paidBeforeStart().find((p) => linesText(now, p.items) !== "");
    if (before && userMoves.askHeld) {
      const what = linesText(now, before.items);
      const paid = before.receipt.payload;
      const total = typeof paid?.total_amount === "number" ? paid.total_amount : 0;
      asking.current = true;
      const keep = await userMoves
        .askHeld(t.kept.paidBeforeAsk(what, String(paid?.document_number ?? ""), formatMoney(total)), false)
        .finally(() => (asking.current = false));
      paidBeforeAnswered(before.receipt.id);
      if (!keep) {
        now = withoutItems(now, before.items);
        setCart(now);
        if (now.length === 0) return;
      }
    }
    openPaymentNow();
  }, [cart, t, openPaymentNow]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "F2") {
        e.preventDefault();
        searchRef.current?.focus();
      } else if (e.key === "F4") {
        e.preventDefault();
        if (cart.length > 0) void openPayment();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [cart.length, openPayment]);

  // The buttons start a fresh attempt's message; F4 leaves the last error shown.
  const payByButton = () => {
    setPayError(null);
    void openPayment();
  };

  const panel = (
    <CartPanel
      cart={cart}
      setCart={setCart}
      totals={totals}
      rateBp={rate}
      dineInEnabled={dineInEnabled}
      dineIn={dineIn}
      setDineIn={setDineIn}
      table={table}
      setTable={setTable}
      customer={customer}
      setCustomer={setCustomer}
      onPickCustomer={() => setPickingCustomer(true)}
      onPay={payByButton}
      onQtyDone={sheetOpen ? undefined : focusSearch}
    />
  );

  return (
    <>
      <Suspense fallback={null}>
        <KeptPurchases
          onOpen={(r, before) => {
            setReceipt(r);
            setReceiptBefore(before);
          }}
          onRingAgain={(body) => {
            for (const line of linesFromItems(body.items, products, groups)) add(line);
            focusSearch();
          }}
        />
      </Suspense>
    <div className="pos-body">
      <CatalogArea
        searchRef={searchRef}
        search={search}
        setSearch={setSearch}
        onEnter={onEnter}
        categories={catalog.data?.categories ?? EMPTY}
        category={category}
        setCategory={chooseCategory}
        products={visible}
        shownSearch={shownSearch}
        loading={catalog.isPending && catalog.fetchStatus === "fetching"}
        loaded={catalog.isSuccess}
        failure={failure}
        onRetry={retryCatalog}
        onTap={tap}
      />
      <aside className="pos-cart">{panel}</aside>

      <div className="pos-bottom-bar">
        <button type="button" className="pos-bottom-cart" aria-label={t.pos.openCart} onClick={() => setSheetOpen(true)}>
          <span className="pos-count">{cart.length}</span> {t.pos.cart} · {formatMoney(totals.total)}
        </button>
        <button
          type="button"
          className="btn btn-default btn-size-lg"
          disabled={cart.length === 0}
          onClick={payByButton}
        >
          {t.pos.payment}
        </button>
      </div>

      <Suspense fallback={null}>
        {sheetOpen && (
          <CartSheet open={sheetOpen} onOpenChange={setSheetOpen}>
            {panel}
          </CartSheet>
        )}
        {choosing && (
          <ProductDialog
            product={choosing}
            groups={groups}
            onClose={() => setChoosing(null)}
            onAdd={(line) => {
              add(line);
              setChoosing(null);
              focusSearch();
            }}
          />
        )}
        {pickingCustomer && (
          <CustomerPicker
            onPick={(c) => {
              setCustomer(c);
              setPickingCustomer(false);
            }}
            onClose={() => setPickingCustomer(false)}
          />
        )}
        {paying && (
          <SalePayment
            shift={shift}
            cart={cart}
            total={totals.total}
            dineIn={dineIn}
            table={table}
            customerId={customer?.id ?? null}
            error={payError}
            setError={setPayError}
            focusAfterClose={() => focusIfLost(searchRef.current)}
            onClose={() => setPaying(false)}
            onSold={(sold, earlier, asked) => {
              setPaying(false);
              setSheetOpen(false);
              setReceipt(sold);
              setReceiptBefore(false);
              if (earlier) {
                // An earlier cart, whose reply was lost, was sold; this one was not, and stays. Its receipt
                // is not printed by itself: that customer may be gone. Which lines were that sale is the cashier's call.
                const held = linesText(cart, earlier.body.items);
                setEarlier({ booked: t.idem.booked(earlier.shownAs ?? ""), held, keep: emptied.current, take: () => setCart((c) => withoutItems(c, earlier.body.items)) });
                emptied.current = false;
                return;
              }
              emptied.current = false;
              setCart([]);
              setTable("");
              setCustomer(null);
              if (!asked) printOnline(sold);
            }}
          />
        )}
        {kept.offline && (
          <OfflineReceiptDialog
            shown={kept.offline}
            onClose={() => {
              keptSales.set({ offline: null });
              focusSearch();
            }}
          />
        )}
        {receipt && !kept.offline && (
          <SaleReceiptDialog
            receipt={receipt}
            before={receiptBefore}
            earlier={earlier}
            onChosen={() => setEarlier(null)}
            onReceipt={(printed) => setReceipt(replaceShown(printed))}
            onClose={() => {
              setReceipt(null);
              setEarlier(null);
            }}
            onNewSale={() => {
              setReceipt(null);
              setEarlier(null);
              focusSearch();
            }}
          />
        )}
      </Suspense>
    </div>
    </>
  );
}
