import { lazy, Suspense, useEffect, useState } from "react";
import { Link, useNavigate, useParams } from "@/lib/router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "@/components/ui/toast";
import { FloorFrame } from "@/components/FloorFrame";
import { Button } from "@/components/ui/button";
import { useT } from "@/lib/i18n";
import { sendOnceBooked } from "@/lib/api/send-once";
import { useEmptied, userMoves } from "@/lib/user-moves";
import { EarlierChoice, OpenAttempt, type Earlier } from "@/components/Attempt";
import { useOneAction } from "@/lib/one-action";
import { addToCart, cartTotals, linesText, withoutItems, type CartLine } from "@/lib/cart";
import type { CatalogProduct } from "@/lib/catalog-types";
import type { Receipt } from "@/lib/receipt";
import { useBranch, useSession } from "@/lib/session";
import { pathId } from "@/utils/ids";
import { formatMoney } from "@/utils/money";
import { useScanner } from "@/utils/use-scanner";
import { menuQuery } from "../api/catalog";
import { floorKeys } from "../api/keys";
import { orderQuery } from "../api/order";
import { addTabItems } from "../api/tab-items";
import { sendTabToKitchen } from "../api/tab-send";
import { itemsBody, tabView } from "../rules";
import type { TabDialog, TabOrder } from "../types";
import BillPane from "./BillPane";
import MenuPane from "./MenuPane";
import "../floor.css";

const ProductDialog = lazy(() => import("@/components/ProductDialog"));
const TabPayment = lazy(() => import("./TabPayment"));
const TabClosedDialog = lazy(() => import("./TabClosedDialog"));
const VoidDialog = lazy(() => import("./TabDialogs").then((m) => ({ default: m.VoidDialog })));
const MoveDialog = lazy(() => import("./TabDialogs").then((m) => ({ default: m.MoveDialog })));
const CancelDialog = lazy(() => import("./TabDialogs").then((m) => ({ default: m.CancelDialog })));


export default function TabPage() {
  const t = useT();
  const orderId = pathId(useParams().orderId) ?? "";
  const order = useQuery({ ...orderQuery(orderId), enabled: orderId !== "" });
  return (
    <FloorFrame
      title={order.data?.table_label || t.floor.tab}
      actions={
        <Link className="btn btn-outline btn-size-sm" to="/floor">
          {t.floor.title}
        </Link>
      }
    >
      {orderId === "" || (order.isError && !order.data) ? (
        <p className="floor-page error-text">{t.floor.tabNotFound}</p>
      ) : !order.data ? (
        <p className="floor-page hint">{t.common.loading}</p>
      ) : (
        <TabScreen order={order.data} />
      )}
    </FloorFrame>
  );
}

function TabScreen({ order }: { order: TabOrder }) {
  const t = useT();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const session = useSession();
  const chosen = useBranch();
  const branchId = order.branch_id || chosen.branchId;
  const branch = (session.branches ?? []).find((b) => b.id === branchId);
  const serviceBp = branch && typeof branch.service_charge_bp === "number" ? branch.service_charge_bp : null;
  const kitchen = !!branch?.kitchen_enabled;
  const menu = useQuery(menuQuery(order.branch_id ?? ""));
  const [pane, setPane] = useState<"menu" | "bill">("menu");
  const [newLines, setNewLines] = useState<CartLine[]>([]);
  const [product, setProduct] = useState<CatalogProduct | null>(null);
  const [dialog, setDialog] = useState<TabDialog>(null);
  const [receipt, setReceipt] = useState<Receipt | null>(null);
  // The new lines on their way to the tab: a change made to them now would not reach it.
  const [inFlight, setInFlight] = useState<ReadonlySet<string>>(() => new Set());
  const [earlier, setEarlier] = useState<(Earlier & { take: () => void }) | null>(null);
  // Leaving the screen is moving on: the same lines sent on the next visit are asked about.
  useEffect(() => () => void userMoves.moves++, []);
  // The new lines emptied (the waiter took out a line already on the bill): the same lines sent
  // after it are other input, asked about with "a new one" suggested.
  useEmptied(newLines.length);
  const view = tabView(order);
  const pending = view.unsent.length + newLines.length;
  const newTotal = cartTotals(newLines, 0).subtotal;

  // A code means nothing on a tab: the dishes are chosen from the menu. A scan is cut from whatever
  // field took its keys (a quantity, a note, the cash tendered), its Enter confirms nothing, and the
  // waiter is told.
  useScanner(() => toast.warning(t.floor.scanRefused), {
    known: (code) => !!menu.data?.products?.some((p) => p.variants?.some((v) => v.barcode === code)),
  });

  const refresh = () =>
    Promise.all([
      qc.invalidateQueries({ queryKey: floorKeys.order(order.id) }),
      qc.invalidateQueries({ queryKey: floorKeys.allFloors }),
    ]);
  const send = useOneAction({
    run: async () => {
      let current = order;
      if (newLines.length > 0) {
        const body = itemsBody(newLines);
        // The page's keeper outlives this screen: lines sent again after a lost reply, from here or a
        // later visit, go under the same key, and lines booked earlier under it are learnt first.
        const booked = await sendOnceBooked(`tab-items:${order.id}`, body, (key, sent) => addTabItems(order.id, sent, key), (b) =>
          linesText(newLines, b.items),
        );
        current = booked.reply;
        const items = booked.body.items;
        // Dishes tapped while the lines were on their way stay to be sent next. Lines sent earlier,
        // whose reply was lost, are shown as themselves: these were not sent, and which of them
        // were those is the waiter's call.
        if (booked.earlier) setEarlier({ booked: t.idem.booked(booked.shownAs ?? ""), held: linesText(newLines, items), take: () => setNewLines((ls) => withoutItems(ls, items)) });
        else setNewLines((ls) => withoutItems(ls, items));
        qc.setQueryData(floorKeys.order(order.id), current);
      }
      if (kitchen && (current.items ?? []).some((i) => i?.kitchen_status === "draft")) {
        current = await sendTabToKitchen(order.id);
        qc.setQueryData(floorKeys.order(order.id), current);
        toast.success(t.floor.sent);
      }
    },
    reread: () => {
      setInFlight(new Set());
      return refresh();
    },
    failed: t.floor.failed,
    tell: toast.error,
  });

  return (
    <>
      <div className="tab-switch" role="tablist">
        <Button role="tab" size="sm" variant={pane === "menu" ? "default" : "outline"} aria-selected={pane === "menu"} onClick={() => setPane("menu")}>
          {t.floor.menuTab}
        </Button>
        <Button role="tab" size="sm" variant={pane === "bill" ? "default" : "outline"} aria-selected={pane === "bill"} onClick={() => setPane("bill")}>
          {t.floor.billTab} · {formatMoney(order.total_amount ?? 0)}
          {pending > 0 ? t.floor.newCount(pending) : ""}
        </Button>
      </div>
      <OpenAttempt target={`tab-items:${order.id}`} />
      {earlier && <EarlierChoice e={earlier} onTake={earlier.take} onDone={() => setEarlier(null)} />}
      <div className="tab-page">
        <MenuPane
          className={pane === "menu" ? "tab-pane" : "tab-pane tab-pane-off"}
          catalog={menu.data}
          closed={!view.open}
          onAdd={(line) => setNewLines((ls) => addToCart(ls, line))}
          onDialog={setProduct}
        />
        <BillPane
          className={pane === "bill" ? "tab-pane" : "tab-pane tab-pane-off"}
          order={order}
          view={view}
          serviceBp={branch ? serviceBp : null}
          kitchen={kitchen}
          newLines={newLines}
          newTotal={newTotal}
          setNewLines={setNewLines}
          sending={send.busy}
          locked={inFlight}
          onSend={() => {
            if (send.act()) setInFlight(new Set(newLines.map((l) => l.key)));
          }}
          onDialog={setDialog}
          onChanged={refresh}
        />
      </div>
      {product && (
        <Suspense fallback={null}>
          <ProductDialog
            product={product}
            groups={menu.data?.modifier_groups ?? []}
            withNote
            onClose={() => setProduct(null)}
            onAdd={(line) => {
              setNewLines((ls) => addToCart(ls, line));
              setProduct(null);
            }}
          />
        </Suspense>
      )}
      <Suspense fallback={null}>
        {dialog?.kind === "void" && <VoidDialog order={order} item={dialog.item} onClose={() => setDialog(null)} onDone={refresh} />}
        {dialog?.kind === "move" && <MoveDialog order={order} branchId={branchId} onClose={() => setDialog(null)} onDone={refresh} />}
        {dialog?.kind === "cancel" && (
          <CancelDialog
            order={order}
            onClose={() => setDialog(null)}
            onDone={() => {
              refresh();
              navigate("/floor");
            }}
          />
        )}
      </Suspense>
      {dialog?.kind === "pay" && (
        <Suspense fallback={null}>
          <TabPayment
            order={order}
            serviceBp={serviceBp}
            onClose={() => setDialog(null)}
            onPaid={(r) => {
              setDialog(null);
              refresh();
              setReceipt(r);
            }}
          />
        </Suspense>
      )}
      {receipt && (
        <Suspense fallback={null}>
          <TabClosedDialog receipt={receipt} onReceipt={setReceipt} onLeave={() => navigate("/floor")} />
        </Suspense>
      )}
    </>
  );
}
