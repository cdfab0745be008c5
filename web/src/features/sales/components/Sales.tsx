import { lazy, Suspense, useState } from "react";
import { Link, useNavigate, useParams } from "@/lib/router";
import { useQuery } from "@tanstack/react-query";
import { ArrowLeft, Search } from "lucide-react";
import "../sales.css";
import { DateRangePicker } from "@/components/dates";
import { ListError, PlaceholderRows } from "@/components/ListParts";
import { PageHeader } from "@/components/PageHeader";
import { Pagination } from "@/components/Pagination";
import { Badge, type BadgeVariant } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Skeleton } from "@/components/ui/skeleton";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { useT, type Dict } from "@/lib/i18n";
import { useBranch, useSession } from "@/lib/session";
import { formatDateTime, presetRange, shopDate, type DateRange } from "@/utils/dates";
import { formatMoney } from "@/utils/money";
import { formatQty } from "@/utils/qty";
import { pathId } from "@/utils/ids";
import { usePaging } from "@/utils/use-paging";
import { ordersQuery } from "../api/orders";
import { orderQuery } from "../api/order";
import { canReturn, historyEvents, numberFilter, safeLink } from "../rules";
import type { Order } from "../types";

const ReturnDialog = lazy(() => import("./ReturnDialog"));
const ReceiptDialog = lazy(() => import("./ReceiptDialog"));
// Only orders of other channels have actions; their code loads with the first such order.
const OrderActions = lazy(() => import("@/components/order-ui/OrderActions").then((m) => ({ default: m.OrderActions })));

/** A money field that is missing or not whole counts as 0 rather than breaking the screen. */
export const amount = (v: unknown): number => (typeof v === "number" && Number.isSafeInteger(v) ? v : 0);
const list = <T,>(v: T[] | null | undefined): T[] => (Array.isArray(v) ? v : []);
const when = (iso: string | null | undefined, zone: string) => {
  const ms = iso ? Date.parse(iso) : NaN;
  return Number.isNaN(ms) ? "" : formatDateTime(ms, zone);
};
const named = (table: Record<string, string>, key: string | null | undefined) => (key ? (table[key] ?? key) : "");

const SIZES = [25, 50, 100];

function payBadge(status: string | null | undefined): BadgeVariant {
  return status === "paid" ? "secondary" : status === "refunded" ? "destructive" : "outline";
}

export function SalesList() {
  const t = useT();
  const session = useSession();
  const { branchId } = useBranch();
  const navigate = useNavigate();
  const today = shopDate(Date.now(), session.tenant.timezone);
  const [period, setPeriod] = useState<DateRange>(() => presetRange("7d", today));
  const [search, setSearch] = useState("");
  const paging = usePaging();
  const { page, pageSize } = paging;
  const q = useQuery(ordersQuery({ branchId, from: period.from, to: period.to, number: numberFilter(search), page, pageSize }));
  const rows = list(q.data?.items).filter((r) => r && typeof r.id === "string");
  const total = typeof q.data?.total === "number" ? q.data.total : rows.length;
  const zone = session.tenant.timezone;
  const open = (id: string) => navigate(`/admin/sales/${encodeURIComponent(id)}`);

  return (
    <div>
      <PageHeader title={t.sales.title} description={t.sales.subtitle} />
      <div className="bo-filters">
        <div className="field">
          <span className="label">{t.sales.period}</span>
          <DateRangePicker
            value={period}
            today={today}
            onChange={(r) => {
              setPeriod(r);
              paging.restart();
            }}
          />
        </div>
        <label className="field">
          <span className="label">{t.sales.number}</span>
          <span className="row gap">
            <Search size={16} aria-hidden className="muted" />
            <Input
              type="search"
              inputMode="numeric"
              value={search}
              placeholder={t.sales.numberPlaceholder}
              onChange={(e) => {
                setSearch(e.target.value);
                paging.restart();
              }}
            />
          </span>
        </label>
      </div>
      {q.isError && !q.data ? (
        <ListError error={q.error} onRetry={() => void q.refetch()} />
      ) : (
        <div className="table-wrap">
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead>{t.sales.number}</TableHead>
                <TableHead>{t.sales.time}</TableHead>
                <TableHead>{t.sales.type}</TableHead>
                <TableHead>{t.sales.cashier}</TableHead>
                <TableHead className="bo-num">{t.sales.sum}</TableHead>
                <TableHead>{t.sales.status}</TableHead>
              </TableRow>
            </TableHeader>
            <TableBody>
              {q.isPending
                ? <PlaceholderRows cols={6} rows={6} />
                : rows.map((r) => (
                    <TableRow key={r.id} className="bo-row-link" onClick={() => open(r.id)}>
                      <TableCell>
                        <Link to={`/admin/sales/${encodeURIComponent(r.id)}`} onClick={(e) => e.stopPropagation()}>
                          {r.number ?? ""}
                        </Link>
                      </TableCell>
                      <TableCell>{when(r.created_at, zone)}</TableCell>
                      <TableCell>
                        {named(t.fulfillment as Record<string, string>, r.fulfillment_type)}
                        {r.table_label ? ` · ${r.table_label}` : ""}
                      </TableCell>
                      <TableCell>{r.cashier_name || t.common.none}</TableCell>
                      <TableCell className="bo-num">
                        {formatMoney(amount(r.total_amount))}
                        {amount(r.refunded_amount) > 0 && <div className="muted small">−{formatMoney(amount(r.refunded_amount))}</div>}
                      </TableCell>
                      <TableCell>
                        <Badge variant={payBadge(r.payment_status)}>
                          {named(t.sales.payStatus as Record<string, string>, r.payment_status)}
                        </Badge>
                      </TableCell>
                    </TableRow>
                  ))}
            </TableBody>
          </Table>
          {!q.isPending && rows.length === 0 && (
            <div className="bo-empty">
              <p className="strong">{t.sales.empty}</p>
              <p className="muted small">{t.sales.emptyHint}</p>
            </div>
          )}
        </div>
      )}
      <Pagination {...paging.pager} total={total} sizes={SIZES} />
    </div>
  );
}

export function SaleDetail() {
  const t = useT();
  const params = useParams();
  const orderId = pathId(params.orderId);
  const q = useQuery({ ...orderQuery(orderId ?? ""), enabled: orderId !== null });
  const back = (
    <Link to="/admin/sales" className="bo-back small">
      <ArrowLeft size={14} aria-hidden />
      {t.sales.title}
    </Link>
  );
  if (orderId === null || q.isError) {
    return (
      <div>
        {back}
        <p role="alert" className="bo-empty">
          {t.sales.notFound}
        </p>
      </div>
    );
  }
  if (!q.data) {
    return (
      <div className="stack">
        {back}
        <Skeleton className="sale-placeholder" />
        <Skeleton className="sale-placeholder" />
      </div>
    );
  }
  return (
    <div>
      {back}
      <OrderView order={q.data} />
    </div>
  );
}

function OrderView({ order }: { order: Order }) {
  const t = useT();
  const session = useSession();
  const zone = session.tenant.timezone;
  const [returning, setReturning] = useState(false);
  const [receiptId, setReceiptId] = useState<string | null>(null);
  const title = `${order.sales_channel === "pos" ? t.sales.receipt : t.sales.order} № ${order.number ?? ""}`;
  const description = [when(order.created_at, zone), order.branch_name ?? "", order.cashier_name ?? ""].join(" · ");
  return (
    <>
      <PageHeader
        title={title}
        description={description}
        actions={
          canReturn(session.permissions, order) ? <Button onClick={() => setReturning(true)}>{t.sales.returnBtn}</Button> : undefined
        }
      />
      <div className="sale-grid">
        <div className="stack">
          {order.sales_channel !== "pos" && <ChannelCard order={order} t={t} zone={zone} />}
          <LinesCard order={order} t={t} />
        </div>
        <div className="stack">
          <PaymentsCard order={order} t={t} zone={zone} />
          <ReceiptsCard order={order} t={t} onOpen={setReceiptId} />
        </div>
      </div>
      <Suspense fallback={null}>
        {returning && <ReturnDialog order={order} onClose={() => setReturning(false)} />}
        {receiptId !== null && <ReceiptDialog receiptId={receiptId} onClose={() => setReceiptId(null)} />}
      </Suspense>
    </>
  );
}

interface Part {
  order: Order;
  t: Dict;
}

function eventText(e: { field?: string | null; to_value?: string | null }, t: Dict): string {
  const v = e.to_value ?? "";
  if (e.field === "status") return t.orders.statusEvent(named(t.orders.status as Record<string, string>, v));
  if (e.field === "payment_status") return named(t.orders.paymentEvent as Record<string, string>, v);
  return named(t.orders.fulfillmentEvent as Record<string, string>, v);
}

function ChannelCard({ order, t, zone }: Part & { zone: string }) {
  const job = order.delivery;
  const phone = (order.customer_phone ?? "").replace(/[^\d+]/g, "");
  return (
    <div className="sale-grid">
      <Card className="sale-card">
        <div className="row gap">
          <Badge variant="outline">{named(t.orders.status as Record<string, string>, order.status)}</Badge>
          <span>{named(t.orders.channel as Record<string, string>, order.sales_channel)}</span>
          <span className="muted">{named(t.fulfillment as Record<string, string>, order.fulfillment_type)}</span>
        </div>
        <p>
          {order.customer_name || t.sales.customer}
          {phone !== "" && (
            <>
              {" · "}
              <a href={`tel:${phone}`}>{order.customer_phone}</a>
            </>
          )}
        </p>
        {order.delivery_address && <p>{t.sales.address(order.delivery_address)}</p>}
        {order.scheduled_for && <p>{t.sales.scheduled(when(order.scheduled_for, zone))}</p>}
        {order.note && <p className="muted">{order.note}</p>}
        {order.status === "cancelled" && <p>{t.sales.cancelled(order.cancel_reason ?? "")}</p>}
        {job && (
          <p>
            {t.sales.delivery(named(t.orders.job as Record<string, string>, job.status))}
            {job.courier_name ? ` · ${job.courier_name}` : ""}
            {job.status === "failed" && job.failure_reason ? t.sales.reasonPart(job.failure_reason) : ""}
          </p>
        )}
        <Suspense fallback={null}>
          <OrderActions
            order={{
              id: order.id,
              number: order.number ?? "",
              status: order.status ?? "",
              fulfillment_type: order.fulfillment_type ?? "",
              fulfillment_status: order.fulfillment_status ?? null,
              branch_id: order.branch_id ?? undefined,
              job: job?.job_id ? { id: job.job_id, status: job.status ?? "", courier_name: job.courier_name ?? null } : null,
            }}
          />
        </Suspense>
      </Card>
      <Card className="sale-card">
        <ul className="stack-tight small">
          {historyEvents(order).map((e, i) => (
            <li key={i}>
              {[when(e.created_at, zone), eventText(e, t), e.actor_name ?? "", e.reason ?? ""].filter((s) => s !== "").join(" · ")}
            </li>
          ))}
        </ul>
      </Card>
    </div>
  );
}

function LinesCard({ order, t }: Part) {
  const sum = (label: string, value: number, opts: { minus?: boolean; bold?: boolean } = {}) => (
    <>
      <span className={opts.bold ? "strong" : undefined}>{label}</span>
      <span className={opts.bold ? "strong bo-num" : "bo-num"}>{(opts.minus ? "−" : "") + formatMoney(value)}</span>
    </>
  );
  return (
    <Card className="sale-card">
      <h2>{t.sales.items}</h2>
      <div className="table-wrap">
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead>{t.sales.name}</TableHead>
              <TableHead className="bo-num">{t.sales.qty}</TableHead>
              <TableHead className="bo-num">{t.sales.price}</TableHead>
              <TableHead className="bo-num">{t.sales.total}</TableHead>
            </TableRow>
          </TableHeader>
          <TableBody>
            {list(order.items).filter(Boolean).map((i, n) => {
              const mods = list(i.modifiers).map((m) => m?.name ?? "").filter((s) => s !== "");
              return (
                <TableRow key={i.id ?? n}>
                  <TableCell>
                    <div>
                      {i.product_name ?? ""}
                      {i.variant_name ? ` · ${i.variant_name}` : ""}
                    </div>
                    {mods.length > 0 && <div className="muted small">+ {mods.join(", ")}</div>}
                    {amount(i.returned_qty) > 0 && (
                      <div className="muted small">
                        {t.sales.returned(formatQty(amount(i.returned_qty), i.unit ?? ""), formatMoney(amount(i.refunded_amount)))}
                      </div>
                    )}
                  </TableCell>
                  <TableCell className="bo-num">{formatQty(amount(i.qty), i.unit ?? "")}</TableCell>
                  <TableCell className="bo-num">{formatMoney(amount(i.unit_price_amount))}</TableCell>
                  <TableCell className="bo-num">{formatMoney(amount(i.line_total_amount))}</TableCell>
                </TableRow>
              );
            })}
          </TableBody>
        </Table>
      </div>
      <div className="sale-sums">
        {sum(t.sales.subtotal, amount(order.subtotal_amount))}
        {amount(order.discount_amount) > 0 && sum(t.sales.discount, amount(order.discount_amount), { minus: true })}
        {amount(order.service_charge_amount) > 0 && sum(t.sales.service, amount(order.service_charge_amount))}
        {sum(t.sales.total, amount(order.total_amount), { bold: true })}
        {amount(order.refunded_amount) > 0 && sum(t.sales.refunded, amount(order.refunded_amount), { minus: true })}
      </div>
    </Card>
  );
}

function PaymentsCard({ order, t, zone }: Part & { zone: string }) {
  const methods = t.methods as Record<string, string>;
  return (
    <Card className="sale-card">
      <h2>{t.sales.payments}</h2>
      <ul className="stack-tight">
        {list(order.payments).filter(Boolean).map((p, i) => (
          <li key={p.id ?? i}>
            <div className="row gap">
              <span>{named(methods, p.method)}</span>
              <span className="bo-num" style={{ marginLeft: "auto" }}>
                {formatMoney(amount(p.amount))}
              </span>
            </div>
            {amount(p.change_amount) > 0 && (
              <p className="muted small">{t.sales.tendered(formatMoney(amount(p.tendered_amount)), formatMoney(amount(p.change_amount)))}</p>
            )}
          </li>
        ))}
        {list(order.returns).filter(Boolean).map((r, i) => (
          <li key={r.id ?? `r${i}`}>
            <div className="row gap">
              <span>{t.sales.returnLine(r.number ?? "", named(methods, r.refund_method))}</span>
              <span className="bo-num" style={{ marginLeft: "auto" }}>
                −{formatMoney(amount(r.refund_amount))}
              </span>
            </div>
            <p className="muted small">{[when(r.created_at, zone), r.reason ?? ""].join(" · ")}</p>
          </li>
        ))}
      </ul>
    </Card>
  );
}

function ReceiptsCard({ order, t, onOpen }: Part & { onOpen: (id: string) => void }) {
  return (
    <Card className="sale-card">
      <h2>{t.sales.receipts}</h2>
      <div className="stack-tight">
        {list(order.receipts)
          .filter((r) => r && typeof r.id === "string")
          .map((r) => (
            <Button key={r.id} variant="outline" onClick={() => onOpen(r.id)}>
              {r.kind === "sale" ? t.sales.saleReceipt : t.sales.returnReceipt}
              <span className="muted small">{t.sales.printed(amount(r.printed_count))}</span>
            </Button>
          ))}
        {list(order.fiscal_receipts).filter(Boolean).map((f, i) => {
          const label = f.operation === "refund" ? t.sales.fiscalRefund : t.sales.fiscalSale;
          const href = safeLink(f.qr_url);
          return (
            <div key={f.id ?? i} className="small">
              {href ? (
                <a href={href} target="_blank" rel="noreferrer noopener">
                  {label}
                </a>
              ) : (
                <span>{label}</span>
              )}
              <p className="muted">{t.sales.fiscalLine(f.terminal_id ?? "", f.receipt_seq ?? "", f.fiscal_sign ?? "")}</p>
              {!href && f.qr_url ? <p className="muted">{f.qr_url}</p> : null}
            </div>
          );
        })}
      </div>
    </Card>
  );
}
