import { OpenAttempt } from "@/components/Attempt";
import { useEffect, useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import PhoneInput from "@/components/PhoneInput";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input, Label } from "@/components/ui/input";
import { isApiError } from "@/lib/api/errors";
import { useT } from "@/lib/i18n";
import { keyReused, sendOnce } from "@/lib/api/send-once";
import { usePermission } from "@/lib/session";
import { formatMoney } from "@/utils/money";
import { formatPhone } from "@/utils/phone";
import { customerSearchQuery, postCustomer, type PickedCustomer } from "../api/customers";
import "../people.css";
import { CUSTOMER_NAME_MAX, listedCustomers, newCustomerStart } from "../people-rules";

/** Finds a customer for the sale by name or phone, or creates one. */
export default function CustomerPicker({ onPick, onClose }: { onPick: (c: PickedCustomer) => void; onClose: () => void }) {
  const t = useT();
  const can = usePermission();
  const [search, setSearch] = useState("");
  const [q, setQ] = useState("");
  const [creating, setCreating] = useState<{ name: string; phone: string } | null>(null);

  // The search waits for a pause in typing.
  useEffect(() => {
    const id = setTimeout(() => setQ(search.trim()), 250);
    return () => clearTimeout(id);
  }, [search]);

  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.picker.title}</DialogTitle>
          <DialogDescription>{t.picker.hint}</DialogDescription>
        </DialogHeader>
        {creating ? (
          <NewCustomer start={creating} onPick={onPick} onBack={() => setCreating(null)} />
        ) : (
          <div className="stack">
            <Input
              autoFocus
              aria-label={t.picker.search}
              placeholder={t.picker.placeholder}
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            <Found q={q} onPick={onPick} />
            {can("customers.manage") && (
              <Button variant="outline" onClick={() => setCreating(newCustomerStart(search))}>
                {t.picker.add}
              </Button>
            )}
          </div>
        )}
      </DialogContent>
    </Dialog>
  );
}

function Found({ q, onPick }: { q: string; onPick: (c: PickedCustomer) => void }) {
  const t = useT();
  const found = useQuery(customerSearchQuery(q));
  if (found.isPending) return <p className="muted">{t.picker.searching}</p>;
  if (found.isError) return <p className="error-text">{isApiError(found.error) ? found.error.message : t.picker.loadFailed}</p>;
  const list = listedCustomers(found.data);
  if (list.length === 0) return <p className="muted">{t.picker.none}</p>;
  return (
    <div className="stack" role="list" aria-label={t.picker.found}>
      {list.map((c) => (
        <Button key={c.id} role="listitem" variant="outline" className="picker-customer" onClick={() => onPick(c)}>
          <span className="strong">{c.name}</span>
          <span className="small muted">{c.phone ? formatPhone(c.phone) : ""}</span>
          <span className="small">
            {t.picker.purchases(c.order_count ?? 0)} · {formatMoney(c.total_amount ?? 0)}
          </span>
        </Button>
      ))}
    </div>
  );
}

function NewCustomer({
  start,
  onPick,
  onBack,
}: {
  start: { name: string; phone: string };
  onPick: (c: PickedCustomer) => void;
  onBack: () => void;
}) {
  const t = useT();
  const qc = useQueryClient();
  const [name, setName] = useState(start.name);
  const [phone, setPhone] = useState(start.phone);
  const save = useMutation({
    mutationFn: () => {
      const body = { name: name.trim(), ...(phone.trim() !== "" ? { phone: phone.trim() } : {}) };
      // The target is the back office's new card's too: both make a customer.
      return sendOnce("customer", body, (key, sent) => postCustomer(sent, key), (b) => [b.name, b.phone].filter(Boolean).join(", "));
    },
    onSuccess: onPick,
    // Nothing kept under the key was made: the searches behind this form are read again.
    onError: (e) => {
      if (keyReused(e)) void qc.invalidateQueries({ queryKey: ["customers"], refetchType: "all" });
    },
  });
  const ready = name.trim() !== "" && !save.isPending;
  return (
    <form
      className="form-stack"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        if (ready) save.mutate();
      }}
    >
      <OpenAttempt target="customer" />
      <Label htmlFor="picker-name">{t.picker.name}</Label>
      <Input id="picker-name" autoFocus maxLength={CUSTOMER_NAME_MAX} value={name} onChange={(e) => setName(e.target.value)} />
      <Label htmlFor="picker-phone">{t.picker.phoneOptional}</Label>
      <PhoneInput id="picker-phone" value={phone} onChange={setPhone} />
      {save.error && (
        <p className="error-text" role="alert">
          {isApiError(save.error) ? save.error.message : t.picker.notSaved}
        </p>
      )}
      <div className="row gap end">
        <Button type="button" variant="outline" onClick={onBack}>
          {t.common.back}
        </Button>
        <Button type="submit" disabled={!ready}>
          {t.picker.saveAndPick}
        </Button>
      </div>
    </form>
  );
}
