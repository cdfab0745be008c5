import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { bpPercent, lineTotal, qtyStep, qtyText, setLineQty, type CartLine, type CartTotals } from "@/lib/cart";
import { formatMoney } from "@/utils/money";
import { formatQty, parseQty, qtyProblem } from "@/utils/qty";
import { errorMarks, FieldError } from "@/components/required-fields";
import { formatPhone } from "@/utils/phone";
import { useRevealChanged } from "@/utils/use-reveal-changed";

const lineKeyOf = (l: CartLine) => l.key;
const lineQtyOf = (l: CartLine) => l.qty;

export interface Customer {
  id: string;
  name: string;
  phone?: string | null;
}

export interface CartPanelProps {
  cart: CartLine[];
  setCart: (f: (c: CartLine[]) => CartLine[]) => void;
  totals: CartTotals;
  rateBp: number;
  dineInEnabled: boolean;
  dineIn: boolean;
  setDineIn: (v: boolean) => void;
  table: string;
  setTable: (v: string) => void;
  customer: Customer | null;
  setCustomer: (c: Customer | null) => void;
  /** Opens the customer picker; without one the attach button is not shown. */
  onPickCustomer?: () => void;
  onPay: () => void;
  /** After a typed quantity is set or its edit given up: the field is gone, and the keys need a place. */
  onQtyDone?: () => void;
}

export function CartPanel(p: CartPanelProps) {
  const t = useT();
  const session = useSession();
  const canCustomers = (session.modules ?? []).includes("customers") && (session.permissions ?? []).includes("customers.read");
  const lines = useRevealChanged(p.cart, lineKeyOf, lineQtyOf);
  return (
    <div className="pos-cart-panel">
      <div className="pos-cart-head">
        <h2>
          {t.pos.cart}
          {p.cart.length > 0 && ` · ${p.cart.length}`}
        </h2>
        <Button size="sm" variant="ghost" onClick={() => p.setCart(() => [])}>
          {t.pos.clear}
        </Button>
      </div>
      {p.dineInEnabled && (
        <div className="pos-dine">
          <div role="radiogroup" className="pos-switch">
            <button type="button" role="radio" aria-checked={!p.dineIn} onClick={() => p.setDineIn(false)}>
              {t.pos.takeaway}
            </button>
            <button type="button" role="radio" aria-checked={p.dineIn} onClick={() => p.setDineIn(true)}>
              {t.pos.dineIn}
            </button>
          </div>
          {p.dineIn && (
            <Input
              aria-label={t.pos.table}
              placeholder={t.pos.tablePlaceholder}
              value={p.table}
              onChange={(e) => p.setTable(e.target.value)}
            />
          )}
        </div>
      )}
      {canCustomers && p.customer && (
        <div className="pos-customer">
          <span>
            {p.customer.name} {p.customer.phone ? formatPhone(p.customer.phone) : ""}
          </span>
          <Button size="icon-sm" variant="ghost" aria-label={t.pos.removeCustomer} onClick={() => p.setCustomer(null)}>
            <span aria-hidden>×</span>
          </Button>
        </div>
      )}
      {canCustomers && !p.customer && p.onPickCustomer && (
        <Button size="sm" variant="outline" onClick={p.onPickCustomer}>
          {t.pos.attachCustomer}
        </Button>
      )}
      <ul className="pos-lines cart-lines" ref={lines}>
        {p.cart.length === 0 && <li className="muted">{t.pos.emptyCart}</li>}
        {p.cart.map((line) => (
          <Line key={line.key} line={line} setCart={p.setCart} onDone={p.onQtyDone} />
        ))}
      </ul>
      <dl className="pos-totals">
        <div>
          <dt>{t.pos.subtotal}</dt>
          <dd>{formatMoney(p.totals.subtotal)}</dd>
        </div>
        {p.rateBp > 0 && (
          <div>
            <dt>{t.pos.service(bpPercent(p.rateBp))}</dt>
            <dd>{formatMoney(p.totals.serviceCharge)}</dd>
          </div>
        )}
        <div className="pos-total cart-total">
          <dt>{t.pos.total}</dt>
          <dd>{formatMoney(p.totals.total)}</dd>
        </div>
      </dl>
      <Button size="lg" className="cart-pay" disabled={p.cart.length === 0} onClick={p.onPay}>
        {t.pos.pay}
      </Button>
    </div>
  );
}

function Line({ line, setCart, onDone }: { line: CartLine; setCart: CartPanelProps["setCart"]; onDone?: () => void }) {
  const t = useT();
  const [editing, setEditing] = useState<string | null>(null);
  // Set when Enter met a quantity the line cannot take; cleared by typing.
  const [refused, setRefused] = useState<string | null>(null);
  const unitName = (t.units as Record<string, string>)[line.unit] ?? line.unit;
  const step = qtyStep(line.fractional);
  const set = (qty: number) => setCart((c) => setLineQty(c, line.key, qty));
  return (
    <li className="pos-line" data-key={line.key}>
      <div className="pos-line-name">
        {line.productName}
        {line.variantName !== "" && ` · ${line.variantName}`}
      </div>
      {line.modifierNames.length > 0 && <div className="muted">+ {line.modifierNames.join(", ")}</div>}
      <div className="muted">{t.pos.perUnit(formatMoney(line.unitPrice), unitName)}</div>
      {line.trackStock && line.qty > line.available && (
        <div className="warn">{t.pos.inStock(formatQty(line.available, line.unit))}</div>
      )}
      <div className="pos-line-row">
        <Button size="icon-sm" variant="outline" aria-label={t.pos.dec} onClick={() => set(line.qty - step)}>
          <span aria-hidden>−</span>
        </Button>
        {editing === null ? (
          <button type="button" className="pos-qty" onClick={() => setEditing(qtyText(line.qty))}>
            {qtyText(line.qty)}
          </button>
        ) : (
          <Input
            className="pos-qty-input"
            autoFocus
            value={editing}
            {...errorMarks(`${line.key}-qty-error`, refused)}
            onChange={(e) => {
              setEditing(e.target.value);
              setRefused(null);
            }}
            onBlur={() => {
              setEditing(null);
              setRefused(null);
            }}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                const qty = parseQty(editing, line.fractional);
                if (qty !== null) {
                  set(qty);
                  setEditing(null);
                  onDone?.();
                } else {
                  const why = qtyProblem(editing, line.fractional);
                  setRefused(why === "whole" ? t.pos.wholeOnly : why === "tooLarge" ? t.pos.qtyTooLarge : t.pos.qtyInvalid);
                }
              } else if (e.key === "Escape") {
                setEditing(null);
                setRefused(null);
                onDone?.();
              }
            }}
          />
        )}
        <Button size="icon-sm" variant="outline" aria-label={t.pos.inc} onClick={() => set(line.qty + step)}>
          <span aria-hidden>+</span>
        </Button>
        <span className="pos-line-total">{formatMoney(lineTotal(line))}</span>
        <Button size="icon-sm" variant="ghost" aria-label={t.pos.remove} onClick={() => set(0)}>
          <span aria-hidden>×</span>
        </Button>
      </div>
      <FieldError id={`${line.key}-qty-error`} text={editing === null ? null : refused} />
    </li>
  );
}
