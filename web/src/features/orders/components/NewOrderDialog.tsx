import { lazy, Suspense, useMemo, useState } from "react";
import { useNavigate } from "@/lib/router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Loader2, Minus, Plus, X } from "lucide-react";
import { DateTimePicker } from "@/components/dates";
import MoneyInput from "@/components/MoneyInput";
import { OpenAttempt } from "@/components/Attempt";
import PhoneInput from "@/components/PhoneInput";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input, Label, Textarea } from "@/components/ui/input";
import { refreshOrderViews } from "@/components/order-ui/api";
import { isApiError } from "@/lib/api/errors";
import { addToCart, lineTotal, qtyStep, setLineQty, type CartLine } from "@/lib/cart";
import type { CatalogProduct } from "@/lib/catalog-types";
import { visibleProducts } from "@/lib/catalog-search";
import { useT } from "@/lib/i18n";
import { keyReused, sendOnce } from "@/lib/api/send-once";
import { useBranch, useSession } from "@/lib/session";
import { shopDate } from "@/utils/dates";
import { formatMoney, parseMoney } from "@/utils/money";
import { formatQty } from "@/utils/qty";
import { orderCatalogQuery } from "../api/catalog";
import { postOrder } from "../api/create-order";
import { canSubmit, newOrderBody, orderTotals, startFeeText, startType, typesOffered, type OrderType } from "../new-order";

const ProductDialog = lazy(() => import("@/components/ProductDialog"));
const NOTE_MAX = 1000;

/** A phone order: products on the left, the customer, type, time and cart on the right. */
export default function NewOrderDialog({ onClose }: { onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const session = useSession();
  const zone = session.tenant.timezone;
  const { branchId, branch } = useBranch();
  const offered = typesOffered(branch);
  const catalog = useQuery(orderCatalogQuery(branchId));

  const [search, setSearch] = useState("");
  const [category, setCategory] = useState<string | null>(null);
  const [choosing, setChoosing] = useState<CatalogProduct | null>(null);
  const [type, setType] = useState<OrderType>(() => startType(branch));
  const [phone, setPhone] = useState("");
  const [name, setName] = useState("");
  const [address, setAddress] = useState("");
  const [feeText, setFeeText] = useState(() => startFeeText(branch));
  const [when, setWhen] = useState("");
  const [note, setNote] = useState("");
  const [cart, setCart] = useState<CartLine[]>([]);
  const [error, setError] = useState<string | null>(null);
  const today = shopDate(Date.now(), zone);

  const products = useMemo(() => visibleProducts(catalog.data, search, category), [catalog.data, search, category]);
  const form = { branchId, type, phone, name, address, feeText, when, note, cart };
  const totals = orderTotals(cart, type, feeText);

  const send = useMutation({
    mutationFn: () => {
      const body = newOrderBody(form, zone);
      // One key for a new order until an attempt is answered, in this dialog or the next one: an
      // order placed under a lost reply and corrected is learnt and shown, never placed twice.
      return sendOnce("order", body, (key, sent) => postOrder(sent, key), (b) =>
        [b.customer_phone, b.customer_name, b.delivery_address].filter(Boolean).join(", "));
    },
    onMutate: () => setError(null),
    onSuccess: (reply) => {
      void refreshOrderViews(qc);
      onClose();
      navigate(`/admin/sales/${encodeURIComponent(reply.id)}`);
    },
    onError: (e) => {
      // Nothing kept under the key was placed: the board shows what was.
      if (keyReused(e)) void refreshOrderViews(qc);
      setError(isApiError(e) ? e.message : t.newOrder.failed);
    },
  });
  const ready = canSubmit(form, offered, send.isPending);

  return (
    <Dialog open onOpenChange={(o) => !o && !send.isPending && onClose()}>
      <DialogContent className="new-order-dialog">
        <DialogHeader>
          <DialogTitle>{t.newOrder.title}</DialogTitle>
          <DialogDescription>{t.newOrder.hint}</DialogDescription>
        </DialogHeader>
        <OpenAttempt target="order" />
        <div className="new-order">
          <div className="stack">
            <Input
              aria-label={t.newOrder.search}
              placeholder={t.newOrder.search}
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            <div className="row gap new-order-chips">
              <Button size="sm" variant={category === null ? "secondary" : "ghost"} onClick={() => setCategory(null)}>
                {t.newOrder.all}
              </Button>
              {(catalog.data?.categories ?? []).map((c) => (
                <Button key={c.id} size="sm" variant={category === c.id ? "secondary" : "ghost"} onClick={() => setCategory(c.id)}>
                  {c.name}
                </Button>
              ))}
            </div>
            <div className="new-order-tiles">
              {products.map((p) => {
                const variants = p.variants ?? [];
                return (
                  <button key={p.id} type="button" className="new-order-tile" onClick={() => variants.length > 0 && setChoosing(p)}>
                    <span className="strong">{p.name}</span>
                    {variants.length > 0 && (
                      <span className="small muted">
                        {formatMoney(variants[0].price_amount)}
                        {variants.length > 1 ? t.newOrder.from : ""}
                      </span>
                    )}
                  </button>
                );
              })}
            </div>
          </div>
          {/* Not a form: the date picker holds a form of its own for the typed date. Enter in a field sends. */}
          <div
            className="form-stack"
            onKeyDown={(e) => {
              const field = e.target;
              if (e.key !== "Enter" || !(field instanceof HTMLInputElement) || field.closest(".popover-panel")) return;
              e.preventDefault();
              if (ready) send.mutate();
            }}
          >
            {offered.length === 0 ? (
              <p className="warning-box">{t.newOrder.noneEnabled}</p>
            ) : (
              <div role="radiogroup" aria-label={t.newOrder.type} className="row gap">
                {offered.map((kind) => (
                  <label key={kind} className="row gap">
                    <input type="radio" name="order-type" checked={type === kind} onChange={() => setType(kind)} />
                    {kind === "pickup" ? t.newOrder.pickup : t.newOrder.delivery}
                  </label>
                ))}
              </div>
            )}
            <Label htmlFor="new-order-phone">{t.newOrder.phone}</Label>
            <PhoneInput id="new-order-phone" value={phone} onChange={setPhone} />
            <Label htmlFor="new-order-name">{t.newOrder.name}</Label>
            <Input id="new-order-name" value={name} onChange={(e) => setName(e.target.value)} />
            {type === "delivery" && (
              <>
                <Label htmlFor="new-order-address">{t.newOrder.address}</Label>
                <Input
                  id="new-order-address"
                  placeholder={t.newOrder.addressPlaceholder}
                  value={address}
                  onChange={(e) => setAddress(e.target.value)}
                />
                <Label htmlFor="new-order-fee">{t.newOrder.fee}</Label>
                <MoneyInput
                  id="new-order-fee"
                  value={feeText}
                  onChange={setFeeText}
                  aria-invalid={parseMoney(feeText) === null}
                />
              </>
            )}
            <Label htmlFor="new-order-when">{t.newOrder.when}</Label>
            <DateTimePicker id="new-order-when" value={when} onChange={setWhen} today={today} minDate={today} />
            <Label htmlFor="new-order-note">{t.newOrder.note}</Label>
            <Textarea id="new-order-note" maxLength={NOTE_MAX} value={note} onChange={(e) => setNote(e.target.value)} />
            <div>
              {cart.length === 0 && <p className="muted">{t.newOrder.pickItems}</p>}
              {cart.map((line) => (
                <CartRow key={line.key} line={line} setCart={setCart} />
              ))}
            </div>
            <div className="new-order-totals stack">
              <div>
                <span>{t.newOrder.items}</span>
                <span>{formatMoney(totals.subtotal)}</span>
              </div>
              {type === "delivery" && (
                <div>
                  <span>{t.newOrder.feeLine}</span>
                  <span>{formatMoney(totals.fee)}</span>
                </div>
              )}
              <div className="strong">
                <span>{type === "delivery" ? t.newOrder.totalDelivery : t.newOrder.totalPickup}</span>
                <span>{formatMoney(totals.total)}</span>
              </div>
            </div>
            {error && (
              <p className="error-text" role="alert">
                {error}
              </p>
            )}
            <Button type="button" disabled={!ready} onClick={() => ready && send.mutate()}>
              {send.isPending && <Loader2 size={16} className="spin" aria-hidden />}
              {t.newOrder.submit}
            </Button>
          </div>
        </div>
        <Suspense fallback={null}>
          {choosing && (
            <ProductDialog
              product={choosing}
              groups={catalog.data?.modifier_groups ?? []}
              onClose={() => setChoosing(null)}
              onAdd={(line) => {
                setCart((c) => addToCart(c, line));
                setChoosing(null);
              }}
            />
          )}
        </Suspense>
      </DialogContent>
    </Dialog>
  );
}

function CartRow({ line, setCart }: { line: CartLine; setCart: (f: (c: CartLine[]) => CartLine[]) => void }) {
  const t = useT();
  const step = qtyStep(line.fractional);
  const set = (qty: number) => setCart((c) => setLineQty(c, line.key, qty));
  return (
    <div className="new-order-line">
      <div>
        {line.productName}
        {line.variantName !== "" && ` · ${line.variantName}`}
        {line.modifierNames.length > 0 && <div className="small muted">+ {line.modifierNames.join(", ")}</div>}
        <div className="small muted">
          {formatQty(line.qty, line.unit)} × {formatMoney(line.unitPrice)}
        </div>
      </div>
      <div className="stack">
        <span className="strong">{formatMoney(lineTotal(line))}</span>
        <div className="row gap">
          <Button type="button" size="icon-sm" variant="outline" aria-label={t.newOrder.dec} onClick={() => set(line.qty - step)}>
            <Minus size={14} aria-hidden />
          </Button>
          <Button type="button" size="icon-sm" variant="outline" aria-label={t.newOrder.inc} onClick={() => set(line.qty + step)}>
            <Plus size={14} aria-hidden />
          </Button>
          <Button type="button" size="icon-sm" variant="ghost" aria-label={t.newOrder.remove} onClick={() => set(0)}>
            <X size={14} aria-hidden />
          </Button>
        </div>
      </div>
    </div>
  );
}
