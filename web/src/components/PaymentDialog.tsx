import { useEffect, useState, type KeyboardEvent, type ReactNode } from "react";
import { Loader2 } from "lucide-react";
import { Button } from "./ui/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "./ui/dialog";
import { Label } from "./ui/input";
import MoneyInput from "./MoneyInput";
import { useT } from "@/lib/i18n";
import { quickTenderAmounts } from "@/lib/cart";
import { paymentList, quickAmountText, totalPlaceholder, type PayMethod, type Payment } from "@/lib/payment";
import { paymentDialogOpened } from "@/lib/scan-hold";
import { formatMoney } from "@/utils/money";
import "./selling.css";

export type { Payment, PayMethod } from "@/lib/payment";
export { paymentList } from "@/lib/payment";

export interface PaymentDialogProps {
  open: boolean;
  total: number;
  busy: boolean;
  error?: string | null;
  extra?: ReactNode;
  hideTransfer?: boolean;
  /**
   * Where the keys go once the dialog has closed, instead of back to whatever held the focus when
   * it opened (often nothing: the page itself).
   */
  focusAfterClose?: () => void;
  onClose: () => void;
  onPay: (payments: Payment[]) => void;
}

/** Cash with the tendered amount, card, cash and card, or transfer; cannot be closed while busy. */
export default function PaymentDialog(props: PaymentDialogProps) {
  const { open, busy, onClose, focusAfterClose } = props;
  useEffect(() => (open ? paymentDialogOpened() : undefined), [open]);
  return (
    <Dialog open={open} onOpenChange={(o) => !o && !busy && onClose()}>
      {open && (
        <DialogContent
          showClose={!busy}
          onEscapeKeyDown={(e) => busy && e.preventDefault()}
          onPointerDownOutside={(e) => busy && e.preventDefault()}
          // The amount field takes the keys, also when the dialog opens over another dialog (a pickup's
          // handover), whose focus trap would otherwise take back the field's own first focus and leave
          // the dialog to focus its first method.
          onOpenAutoFocus={(e) => {
            const field = document.getElementById("pay-tendered") ?? document.getElementById("pay-cash-part");
            if (!field) return;
            e.preventDefault();
            field.focus();
          }}
          onCloseAutoFocus={(e) => {
            if (!focusAfterClose) return;
            e.preventDefault();
            focusAfterClose();
          }}
        >
          <PaymentForm {...props} />
        </DialogContent>
      )}
    </Dialog>
  );
}

function PaymentForm({ total, busy, error, extra, hideTransfer, onPay }: PaymentDialogProps) {
  const t = useT();
  const [method, setMethod] = useState<PayMethod>("cash");
  const [tendered, setTendered] = useState("");
  const [cashPart, setCashPart] = useState("");
  // A method chosen by an arrow key keeps the focus among the methods, so the next arrow goes on to
  // the next method; chosen by a tap (or the one the dialog opens with), its amount field takes it.
  const [byArrow, setByArrow] = useState(false);
  // The cash part is judged only once the cashier has been at it or asked to confirm.
  const [partTouched, setPartTouched] = useState(false);
  const choice = paymentList(method, total, tendered, cashPart);
  const methods: [PayMethod, string][] = [
    ["cash", t.pos.cash],
    ["card", t.pos.card],
    ["split", t.pos.split],
    ...(hideTransfer ? [] : ([["transfer", t.pos.transfer]] as [PayMethod, string][])),
  ];
  const submit = (e: { preventDefault(): void }) => {
    e.preventDefault();
    if (busy) return;
    if (choice.payments === null) {
      setPartTouched(true);
      return;
    }
    onPay(choice.payments);
  };
  // The methods are one radio group: one Tab stop, the arrows choose, Enter confirms as anywhere in the form.
  // Enter with nothing to confirm (the confirm button is off, so the form is not submitted) still says why.
  const enterOnMethod = (e: KeyboardEvent<HTMLFormElement>) => {
    if (e.key !== "Enter") return;
    if ((e.target as HTMLElement).getAttribute("role") === "radio") submit(e);
    else if (choice.payments === null) setPartTouched(true);
  };
  const moveByArrow = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    if (!step) return;
    e.preventDefault();
    const i = (methods.findIndex(([m]) => m === method) + step + methods.length) % methods.length;
    setMethod(methods[i][0]);
    setByArrow(true);
    (e.currentTarget.children[i] as HTMLElement | undefined)?.focus();
  };
  const hint = choice.hint?.kind === "split" && !partTouched ? null : choice.hint;
  return (
    <form onSubmit={submit} onKeyDown={enterOnMethod} className="product-choice">
      <DialogHeader>
        <DialogTitle>{t.pos.payment}</DialogTitle>
        <DialogDescription>
          {t.pos.totalLabel} {formatMoney(total)}
        </DialogDescription>
      </DialogHeader>
      {extra}
      <div role="radiogroup" aria-label={t.pos.methods} className="pay-methods" onKeyDown={moveByArrow}>
        {methods.map(([m, label]) => (
          <Button
            key={m}
            role="radio"
            aria-checked={method === m}
            tabIndex={method === m ? 0 : -1}
            variant={method === m ? "default" : "outline"}
            onClick={() => {
              setMethod(m);
              setByArrow(false);
            }}
          >
            {label}
          </Button>
        ))}
      </div>
      {method === "cash" && total > 0 && (
        <div className="field">
          <Label htmlFor="pay-tendered">{t.pos.tendered}</Label>
          <MoneyInput
            id="pay-tendered"
            data-scanner="amount"
            autoFocus={!byArrow}
            placeholder={totalPlaceholder(total)}
            value={tendered}
            onChange={setTendered}
          />
          <div className="chips">
            {quickTenderAmounts(total).map((a) => (
              <button type="button" className="chip" key={a} onClick={() => setTendered(quickAmountText(a))}>
                {formatMoney(a)}
              </button>
            ))}
          </div>
        </div>
      )}
      {method === "split" && total > 0 && (
        <div className="field">
          <Label htmlFor="pay-cash-part">{t.pos.cashPart}</Label>
          <MoneyInput
            id="pay-cash-part"
            data-scanner="amount"
            autoFocus={!byArrow}
            value={cashPart}
            onChange={(text) => {
              setCashPart(text);
              setPartTouched(true);
            }}
            onBlur={() => setPartTouched(true)}
          />
        </div>
      )}
      {hint && (
        <p className={hint.kind === "tooLittle" || hint.kind === "tooMuch" || hint.kind === "split" ? "pay-hint field-error" : "pay-hint"}>
          {hint.kind === "change" && t.pos.change(formatMoney(hint.amount))}
          {hint.kind === "tooLittle" && t.pos.tooLittle}
          {hint.kind === "tooMuch" && t.pos.tooMuch}
          {hint.kind === "fromCard" && t.pos.fromCard(formatMoney(hint.amount))}
          {hint.kind === "split" && t.pos.splitHint}
          {hint.kind === "transfer" && t.pos.transferHint}
        </p>
      )}
      {error && (
        <p className="field-error" role="alert">
          {error}
        </p>
      )}
      <Button type="submit" size="lg" disabled={busy || choice.payments === null}>
        {busy ? (
          <>
            <Loader2 size={16} className="spin" aria-hidden /> {t.pos.sending}
          </>
        ) : (
          t.pos.confirmPay
        )}
      </Button>
    </form>
  );
}
