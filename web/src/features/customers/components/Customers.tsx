import { OpenAttempt } from "@/components/Attempt";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Link, useNavigate, useParams } from "@/lib/router";
import { useQuery } from "@tanstack/react-query";
import { toast } from "@/components/ui/toast";
import { ArrowLeft, NotebookText, Plus, Search } from "lucide-react";
import "../people.css";
import { PageHeader } from "@/components/PageHeader";
import { Pagination } from "@/components/Pagination";
import PhoneInput from "@/components/PhoneInput";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input, Label, Textarea } from "@/components/ui/input";
import { Skeleton } from "@/components/ui/skeleton";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { errorText } from "@/lib/errors";
import { usePaging } from "@/utils/use-paging";
import { useT } from "@/lib/i18n";
import { usePermission, useSession } from "@/lib/session";
import { formatServerTime as when } from "@/utils/dates";
import { formatMoney } from "@/utils/money";
import { formatPhone } from "@/utils/phone";
import { pathId } from "@/utils/ids";
import { customerQuery, customersQuery, useSaveCustomer, useToggleCustomer, type Customer } from "../api/customers";
import { averageTicket } from "../figures";

const money = (v: unknown) => formatMoney(typeof v === "number" && Number.isSafeInteger(v) ? v : 0);
const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function CustomersList() {
  const t = useT();
  const session = useSession();
  const can = usePermission();
  const navigate = useNavigate();
  const [typed, setTyped] = useState("");
  const [search, setSearch] = useState("");
  const paging = usePaging();
  const { page, pageSize: size, restart } = paging;
  const [adding, setAdding] = useState(false);

  // One request 250 ms after the last keystroke, not one per key.
  useEffect(() => {
    const id = setTimeout(() => {
      const next = typed.trim();
      if (next !== search) {
        setSearch(next);
        restart();
      }
    }, 250);
    return () => clearTimeout(id);
  }, [typed, search]);

  const q = useQuery(customersQuery(search, page, size));
  const rows = q.data?.items ?? [];
  const zone = session.tenant.timezone;
  const open = (id: string) => navigate(`/admin/customers/${encodeURIComponent(id)}`);

  return (
    <div>
      <PageHeader
        title={t.customers.title}
        description={t.customers.subtitle}
        actions={
          can("customers.manage") && (
            <Button onClick={() => setAdding(true)}>
              <Plus size={16} aria-hidden />
              {t.customers.add}
            </Button>
          )
        }
      />
      <div className="list-search">
        <Search size={16} className="list-search-icon" aria-hidden />
        <Input
          type="search"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          placeholder={t.customers.searchPlaceholder}
          aria-label={t.customers.searchLabel}
        />
      </div>
      <Card>
        {q.isError && !q.data ? (
          <p role="alert" className="error-text">{errorText(q.error, t.customers.loadFailed)}</p>
        ) : (
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead>{t.customers.customer}</TableHead>
                <TableHead>{t.customers.phone}</TableHead>
                <TableHead className="num">{t.customers.purchases}</TableHead>
                <TableHead className="num">{t.customers.total}</TableHead>
                <TableHead>{t.customers.lastPurchase}</TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {q.isPending
                ? [0, 1, 2].map((i) => (
                    <TableRow key={i}>
                      <TableCell colSpan={5}>
                        <Skeleton className="row-skeleton" />
                      </TableCell>
                    </TableRow>
                  ))
                : rows.map((c) => (
                    <TableRow key={c.id} className="list-row" onClick={() => open(c.id)}>
                      <TableCell>
                        <Link to={`/admin/customers/${encodeURIComponent(c.id)}`} onClick={(e) => e.stopPropagation()} className="strong">
                          {c.name}
                        </Link>{" "}
                        {c.is_active === false && <Badge variant="outline">{t.customers.inactive}</Badge>}
                      </TableCell>
                      <TableCell>{formatPhone(c.phone)}</TableCell>
                      <TableCell className="num">{count(c.order_count)}</TableCell>
                      <TableCell className="num">{money(c.total_amount)}</TableCell>
                      <TableCell>{when(c.last_order_at, zone, t.common.none)}</TableCell>
                    </TableRow>
                  ))}
              {q.isSuccess && rows.length === 0 && (
                <TableRow>
                  <TableCell colSpan={5} className="muted">
                    {search !== "" ? t.customers.noneFound : t.customers.empty}
                  </TableCell>
                </TableRow>
              )}
            </TableBody>
          </Table>
        )}
      </Card>
      <Pagination {...paging.pager} total={q.data?.total ?? 0} />
      {adding && <CustomerDialog onClose={() => setAdding(false)} onSaved={(c) => c?.id && open(c.id)} />}
    </div>
  );
}

/** Adds a card, or edits the given one; hands the saved card to its owner. */
export function CustomerDialog({ customer, onClose, onSaved }: { customer?: Customer; onClose: () => void; onSaved: (c: Customer) => void }) {
  const t = useT();
  const save = useSaveCustomer();
  const [name, setName] = useState(customer?.name ?? "");
  // A card without a phone starts empty: the list's "—" is not a phone number.
  const [phone, setPhone] = useState(customer?.phone ? formatPhone(customer.phone) : "");
  const [note, setNote] = useState(customer?.note ?? "");
  const [error, setError] = useState<string | null>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const blocked = name.trim() === "" || save.isPending;

  function submit(e: FormEvent) {
    e.preventDefault();
    if (blocked) return;
    setError(null);
    save.mutate(
      { body: { name: name.trim(), phone: phone.trim(), note: note.trim() }, existing: customer },
      {
        onSuccess: (saved) => {
          toast.success(customer ? t.common.saved : t.customers.added);
          onSaved(saved);
          onClose();
        },
        onError: (err) => setError(errorText(err, t.customers.notSaved)),
      },
    );
  }

  return (
    <Dialog open onOpenChange={(o) => !o && !save.isPending && onClose()}>
      <DialogContent onOpenAutoFocus={(e) => { e.preventDefault(); nameRef.current?.focus(); }}>
        <DialogHeader>
          <DialogTitle>{customer ? t.customers.editTitle : t.customers.add}</DialogTitle>
          <DialogDescription>{t.customers.phoneUnique}</DialogDescription>
        </DialogHeader>
        {!customer && <OpenAttempt target="customer" />}
        <form className="stack" noValidate onSubmit={submit}>
          <div className="field">
            <Label htmlFor="customer-name">{t.customers.name}</Label>
            <Input id="customer-name" ref={nameRef} required maxLength={120} value={name} onChange={(e) => setName(e.target.value)} />
          </div>
          <div className="field">
            <Label htmlFor="customer-phone">{t.customers.phone}</Label>
            <PhoneInput id="customer-phone" value={phone} onChange={setPhone} />
          </div>
          <div className="field">
            <Label htmlFor="customer-note">{t.customers.note}</Label>
            <Textarea id="customer-note" rows={2} maxLength={500} value={note} onChange={(e) => setNote(e.target.value)} />
          </div>
          {error && <p role="alert" className="error-text">{error}</p>}
          <DialogFooter>
            <Button type="submit" disabled={blocked}>
              {t.common.save}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

export function CustomerDetail() {
  const t = useT();
  const session = useSession();
  const can = usePermission();
  // Only a plain id goes into the server's path; any other address finds no card.
  const customerId = pathId(useParams().customerId);
  const q = useQuery({ ...customerQuery(customerId ?? ""), enabled: customerId !== null });
  const toggle = useToggleCustomer();
  const [editing, setEditing] = useState(false);
  const zone = session.tenant.timezone;

  const back = (
    <Link to="/admin/customers" className="back-link small">
      <ArrowLeft size={14} aria-hidden />
      {t.customers.title}
    </Link>
  );
  if (customerId !== null && q.isPending) {
    return (
      <div>
        {back}
        <Skeleton className="row-skeleton" />
      </div>
    );
  }
  if (q.isError || !q.data?.customer) {
    return (
      <div>
        {back}
        <p role="alert" className="error-text">{errorText(q.error, t.customers.loadFailed)}</p>
      </div>
    );
  }
  const c = q.data.customer;
  const orders = Array.isArray(q.data.orders) ? q.data.orders : [];
  const manage = can("customers.manage");
  const linkOrders = can("orders.read");

  return (
    <div>
      {back}
      <PageHeader
        title={c.name}
        description={formatPhone(c.phone)}
        actions={
          manage && (
            <>
              <Button variant="outline" onClick={() => setEditing(true)}>
                {t.common.edit}
              </Button>
              <Button
                variant="outline"
                disabled={toggle.isPending}
                onClick={() =>
                  toggle.mutate(c, { onError: (err) => toast.error(errorText(err, t.common.error)) })
                }
              >
                {c.is_active ? t.customers.deactivate : t.customers.activate}
              </Button>
            </>
          )
        }
      />
      <div className="figures">
        <Card>
          <p className="muted small">{t.customers.purchases}</p>
          <p className="figure-value">{count(c.order_count)}</p>
        </Card>
        <Card>
          <p className="muted small">{t.customers.totalSpent}</p>
          <p className="figure-value">{money(c.total_amount)}</p>
        </Card>
        <Card>
          <p className="muted small">{t.customers.avgTicket}</p>
          <p className="figure-value" data-figure="average">
            {money(averageTicket(count(c.total_amount), count(c.order_count)))}
          </p>
        </Card>
      </div>
      {c.note ? (
        <p className="customer-note row gap">
          <NotebookText size={16} aria-hidden />
          <span>{c.note}</span>
        </p>
      ) : null}
      <Card>
        <h2 className="card-title">{t.customers.history}</h2>
        {orders.length === 0 ? (
          <p className="muted">{t.customers.noPurchases}</p>
        ) : (
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead>№</TableHead>
                <TableHead>{t.customers.date}</TableHead>
                <TableHead>{t.customers.branch}</TableHead>
                <TableHead>{t.common.status}</TableHead>
                <TableHead className="num">{t.customers.sum}</TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {orders.map((o) => (
                <TableRow key={o.id}>
                  <TableCell>
                    {linkOrders ? <Link to={`/admin/sales/${encodeURIComponent(o.id)}`}>{o.number}</Link> : o.number}
                  </TableCell>
                  <TableCell>{when(o.completed_at ?? o.created_at, zone, t.common.none)}</TableCell>
                  <TableCell>{o.branch_name ?? t.common.none}</TableCell>
                  <TableCell>{(t.customers.status as Record<string, string>)[o.status] ?? o.status}</TableCell>
                  <TableCell className="num">{money(o.total_amount)}</TableCell>
                </TableRow>
              ))}
            </TableBody>
          </Table>
        )}
      </Card>
      {editing && <CustomerDialog customer={c} onClose={() => setEditing(false)} onSaved={() => undefined} />}
    </div>
  );
}
