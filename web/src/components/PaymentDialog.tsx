import { useState, type KeyboardEvent, type ReactNode } from "react";
import { Loader2 } from "lucide-react";
import { Button } from "./ui/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "./ui/dialog";
import { Label } from "./ui/input";
import MoneyInput from "./MoneyInput";
import { useT } from "@/lib/i18n";
import { quickTenderAmounts } from "@/lib/cart";
import { paymentList, quickAmountText, totalPlaceholder, type PayMethod, type Payment } from "@/lib/payment";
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
  onClose: () => void;
  onPay: (payments: Payment[]) => void;
}

/** Cash with the tendered amount, card, cash and card, or transfer; cannot be closed while busy. */
export default function PaymentDialog(props: PaymentDialogProps) {
  const { open, busy, onClose } = props;
  return (
    <Dialog open={open} onOpenChange={(o) => !o && !busy && onClose()}>
      {open && (
        <DialogContent
          showClose={!busy}
          onEscapeKeyDown={(e) => busy && e.preventDefault()}
          onPointerDownOutside={(e) => busy && e.preventDefault()}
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
  const choice = paymentList(method, total, tendered, cashPart);
  const methods: [PayMethod, string][] = [
    ["cash", t.pos.cash],
    ["card", t.pos.card],
    ["split", t.pos.split],
    ...(hideTransfer ? [] : ([["transfer", t.pos.transfer]] as [PayMethod, string][])),
  ];
  const submit = (e: { preventDefault(): void }) => {
    e.preventDefault();
    if (busy || choice.payments === null) return;
    onPay(choice.payments);
  };
  // The methods are one radio group: one Tab stop, the arrows choose, Enter confirms as anywhere in the form.
  const enterOnMethod = (e: KeyboardEvent<HTMLFormElement>) => {
    if (e.key === "Enter" && (e.target as HTMLElement).getAttribute("role") === "radio") submit(e);
  };
  const moveByArrow = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[e.key];
    if (!step) return;
    e.preventDefault();
    const i = (methods.findIndex(([m]) => m === method) + step + methods.length) % methods.length;
    setMethod(methods[i][0]);
    (e.currentTarget.children[i] as HTMLElement | undefined)?.focus();
  };
  const hint = choice.hint;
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
            onClick={() => setMethod(m)}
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
            autoFocus
            placeholder={totalPlaceholder(total)}
            value={tendered}
            onChange={setTendered}
            data-scanner="native"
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
          <MoneyInput id="pay-cash-part" autoFocus value={cashPart} onChange={setCashPart} data-scanner="native" />
        </div>
      )}
      {hint && (
        <p className={hint.kind === "tooLittle" || hint.kind === "split" ? "pay-hint field-error" : "pay-hint"}>
          {hint.kind === "change" && t.pos.change(formatMoney(hint.amount))}
          {hint.kind === "tooLittle" && t.pos.tooLittle}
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
