import { lazy, Suspense, useCallback, useRef, useState, useSyncExternalStore } from "react";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { addToCart, cartTotals, linesText, withoutItems, type CartLine, type NewCartLine } from "@/lib/cart";
import { pricedVariants, type CatalogProduct } from "@/lib/catalog-types";
import { focusIfLost } from "@/utils/focus";
import { formatMoney } from "@/utils/money";
import type { OpenShift } from "../api/my-shifts";
import { addsAtOnce, linesFromItems, oneUnit } from "../rules";
import { keptSales } from "../kept-sales";
import { CatalogArea } from "./CatalogArea";
import { CartPanel, type Customer } from "./CartPanel";
import type { EarlierSale } from "./SaleReceiptDialog";
import { SellingDialogs } from "./SellingDialogs";
import { useSellingCatalog } from "./use-selling-catalog";
import { useCodeEntry } from "./use-code-entry";
import { useShownReceipt } from "./use-shown-receipt";
import { useEmptiedSince, useHeldQuestion } from "./use-held-question";
import { useTillKeys } from "./use-till-keys";

const KeptPurchases = lazy(() => import("./KeptPurchases"));

/** Catalog, cart, payment and receipt of one open shift. */
export function SellingScreen({ shift }: { shift: OpenShift }) {
  const t = useT();
  const session = useSession();
  const branch = (session.branches ?? []).find((b) => b.id === shift.branch_id) ?? null;
  const dineInEnabled = branch?.dine_in_enabled === true;
  const serviceBp = typeof branch?.service_charge_bp === "number" ? branch.service_charge_bp : 0;

  const [cart, setCart] = useState<CartLine[]>([]);
  const [dineIn, setDineIn] = useState(dineInEnabled);
  const [table, setTable] = useState("");
  const [customer, setCustomer] = useState<Customer | null>(null);
  const [paying, setPaying] = useState(false);
  const [payFailure, setPayFailure] = useState<{ text: string; cart: CartLine[] } | null>(null);
  // A refused attempt's error belongs to the cart it was made with: another cart (the next customer's, or
  // this one with a kept purchase's goods taken out) opens its payment with none.
  const payError = payFailure && payFailure.cart === cart ? payFailure.text : null;
  const setPayError = (text: string | null) => setPayFailure(text === null ? null : { text, cart });
  const [choosing, setChoosing] = useState<CatalogProduct | null>(null);
  const [earlier, setEarlier] = useState<EarlierSale | null>(null);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [pickingCustomer, setPickingCustomer] = useState(false);
  const searchRef = useRef<HTMLInputElement>(null);
  // What the offline cashier left: its receipt still on the screen, and the unanswered sale it awaited, now answered.
  const kept = useSyncExternalStore(keptSales.subscribe, keptSales.get);

  const shown = useShownReceipt(shift.id, cart.length === 0 && !paying && !choosing && !kept.offline);
  const receipt = shown.receipt;
  const openPaymentNow = useCallback(() => {
    setSheetOpen(false);
    setPaying(true);
  }, []);
  const emptied = useEmptiedSince(cart.length);
  const question = useHeldQuestion({ shiftId: shift.id, cart, setCart, pay: openPaymentNow });

  const rate = dineIn ? serviceBp : 0;
  const totals = cartTotals(cart, rate);
  const browse = useSellingCatalog(shift.branch_id);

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
  const { onEnter } = useCodeEntry({ browse, searchRef, add, tap, choose: setChoosing, paying });
  const { openPayment } = question;
  useTillKeys(searchRef, cart.length > 0, openPayment);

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
          onOpen={(r, before) => shown.show(r, before)}
          onRingAgain={(body) => {
            question.rungAgain(body.items);
            for (const line of linesFromItems(body.items, browse.products, browse.groups)) add(line);
            focusSearch();
          }}
        />
      </Suspense>
    <div className="pos-body">
      <CatalogArea
        searchRef={searchRef}
        search={browse.search}
        setSearch={browse.setSearch}
        onEnter={onEnter}
        categories={browse.categories}
        category={browse.category}
        setCategory={browse.chooseCategory}
        products={browse.visible}
        shownSearch={browse.shownSearch}
        loading={browse.catalog.isPending && browse.catalog.fetchStatus === "fetching"}
        loaded={browse.catalog.isSuccess}
        failure={browse.failure}
        onRetry={browse.retry}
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

      <SellingDialogs
        sheet={{ open: sheetOpen, setOpen: setSheetOpen, panel }}
        choosing={choosing}
        groups={browse.groups}
        onChosen={(line) => {
          setChoosing(null);
          if (!line) return;
          add(line);
          focusSearch();
        }}
        pickingCustomer={pickingCustomer}
        onPickedCustomer={(c) => {
          if (c) setCustomer(c);
          setPickingCustomer(false);
        }}
        payment={
          paying
            ? {
                shift,
                cart,
                total: totals.total,
                dineIn,
                table,
                customerId: customer?.id ?? null,
                error: payError,
                setError: setPayError,
                focusAfterClose: () => focusIfLost(searchRef.current),
                onClose: () => setPaying(false),
                onKept: question.confirmedAs,
                onSold: (sold, earlier, asked) => {
                  setPaying(false);
                  setSheetOpen(false);
                  shown.show(sold, false);
                  if (earlier) {
                    // An earlier cart, whose reply was lost, was sold; this one was not, and stays. Its receipt
                    // is not printed by itself: that customer may be gone. Which lines were that sale is the cashier's call.
                    const held = linesText(cart, earlier.body.items);
                    setEarlier({ booked: t.idem.booked(earlier.shownAs ?? ""), held, keep: emptied.emptiedSince(), take: () => setCart((c) => withoutItems(c, earlier.body.items)) });
                    emptied.sold();
                    return;
                  }
                  emptied.sold();
                  question.sold();
                  setCart([]);
                  setTable("");
                  setCustomer(null);
                  if (!asked) shown.printOnline(sold);
                },
              }
            : null
        }
        offline={kept.offline}
        onOfflineClosed={() => {
          keptSales.set({ offline: null });
          focusSearch();
        }}
        shown={
          receipt
            ? {
                receipt,
                before: shown.before,
                earlier,
                onChosen: () => setEarlier(null),
                onReceipt: shown.replace,
                onClose: () => {
                  shown.close();
                  setEarlier(null);
                },
                onNewSale: () => {
                  shown.close();
                  setEarlier(null);
                  focusSearch();
                },
              }
            : null
        }
      />
    </div>
    </>
  );
}
