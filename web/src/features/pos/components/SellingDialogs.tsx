/*
 * The dialogs over the selling screen, each loaded when it first opens: the cart sheet, a product's
 * options, the customer picker, the payment and the receipts. What paying needs is fetched once the
 * till is drawn.
 */
import { lazy, Suspense, useEffect, type ReactNode } from "react";
import type { CatalogProduct, ModifierGroup } from "@/lib/catalog-types";
import type { NewCartLine } from "@/lib/cart";
import type { Receipt } from "@/lib/receipt";
import type { OfflineShown } from "../kept-sales";
import type { PickedCustomer } from "../api/customers";
import type { SalePaymentProps } from "./SalePayment";
import type { EarlierSale } from "./SaleReceiptDialog";
import { loadAutoPrint } from "./use-shown-receipt";

const loadPayment = () => import("./SalePayment");
const loadProduct = () => import("@/components/ProductDialog");
const loadReceipt = () => import("./SaleReceiptDialog");
const loadDialog = () => import("@/components/ui/dialog").then((m) => m.preloadDialog());
const SalePayment = lazy(loadPayment);
const ProductDialog = lazy(loadProduct);
const SaleReceiptDialog = lazy(loadReceipt);
const OfflineReceiptDialog = lazy(() => import("./OfflineReceiptDialog"));
const CartSheet = lazy(() => import("./CartSheet"));
const CustomerPicker = lazy(() => import("./CustomerPicker"));

export interface ShownReceipt {
  receipt: Receipt;
  before: boolean;
  earlier: EarlierSale | null;
  onChosen: () => void;
  onReceipt: (printed: Receipt) => void;
  onClose: () => void;
  onNewSale: () => void;
}

export function SellingDialogs(props: {
  sheet: { open: boolean; setOpen: (open: boolean) => void; panel: ReactNode };
  choosing: CatalogProduct | null;
  groups: readonly ModifierGroup[];
  /** The product's dialog closed: with the line it adds, or none. */
  onChosen: (line: NewCartLine | null) => void;
  pickingCustomer: boolean;
  /** The customer picker closed: with the customer picked, or none. */
  onPickedCustomer: (customer: PickedCustomer | null) => void;
  /** The payment, while the cashier pays. */
  payment: SalePaymentProps | null;
  offline: OfflineShown | null;
  onOfflineClosed: () => void;
  shown: ShownReceipt | null;
}) {
  const { sheet, choosing, payment, offline, shown } = props;
  // Paying must not need the server's files: a connection lost before the first payment would
  // otherwise take the till, and its cart, with the failed download. Fetched once the till is drawn.
  useEffect(() => {
    for (const load of [loadPayment, loadReceipt, loadAutoPrint, loadDialog]) load().catch(() => undefined);
  }, []);

  return (
    <Suspense fallback={null}>
      {sheet.open && (
        <CartSheet open={sheet.open} onOpenChange={sheet.setOpen}>
          {sheet.panel}
        </CartSheet>
      )}
      {choosing && (
        <ProductDialog product={choosing} groups={props.groups} onClose={() => props.onChosen(null)} onAdd={(line) => props.onChosen(line)} />
      )}
      {props.pickingCustomer && <CustomerPicker onPick={(c) => props.onPickedCustomer(c)} onClose={() => props.onPickedCustomer(null)} />}
      {payment && <SalePayment {...payment} />}
      {offline && <OfflineReceiptDialog shown={offline} onClose={props.onOfflineClosed} />}
      {shown && !offline && (
        <SaleReceiptDialog
          receipt={shown.receipt}
          before={shown.before}
          earlier={shown.earlier}
          onChosen={shown.onChosen}
          onReceipt={shown.onReceipt}
          onClose={shown.onClose}
          onNewSale={shown.onNewSale}
        />
      )}
    </Suspense>
  );
}
