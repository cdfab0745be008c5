import { lazy, Suspense, useState } from "react";
import { Link, useNavigate } from "@/lib/router";
import { useQuery } from "@tanstack/react-query";
import { Clock, Plus } from "lucide-react";
import { PageHeader } from "@/components/PageHeader";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { OrderActions, StatusBadge } from "@/components/order-ui/OrderActions";
import { jobStatusName, type QueueOrder } from "@/components/order-ui/order-rules";
import { useT } from "@/lib/i18n";
import { useBranch, usePermission, useSession } from "@/lib/session";
import { formatTime } from "@/utils/dates";
import { telHref } from "@/utils/links";
import { formatMoney } from "@/utils/money";
import { formatPhone } from "@/utils/phone";
import { queueQuery } from "../api/queue";
import { typesOffered } from "../new-order";
import "../orders.css";

const NewOrderDialog = lazy(() => import("./NewOrderDialog"));

const COLUMNS = [
  ["placed", "colNew"],
  ["confirmed", "colPreparing"],
  ["ready", "colReady"],
] as const;

function orderTime(iso: string | null | undefined, zone: string): string {
  const ms = iso ? Date.parse(iso) : NaN;
  return Number.isFinite(ms) ? formatTime(ms, zone) : "";
}

/** The branch's pickup and delivery orders: active ones by status with their actions, and finished ones. */
export default function Orders() {
  const t = useT();
  const can = usePermission();
  const { branchId, branch } = useBranch();
  const [tab, setTab] = useState<"active" | "done">("active");
  const [creating, setCreating] = useState(false);
  const offered = typesOffered(branch);
  const active = useQuery({ ...queueQuery(branchId, "active"), enabled: branchId !== "" && tab === "active" });
  const done = useQuery({ ...queueQuery(branchId, "done"), enabled: branchId !== "" && tab === "done" });

  return (
    <div className="orders-board">
      <PageHeader
        title={t.orders.title}
        description={t.orders.subtitle(branch?.name ?? "")}
        actions={
          can("orders.create") && offered.length > 0 ? (
            <Button onClick={() => setCreating(true)}>
              <Plus size={16} aria-hidden /> {t.orders.add}
            </Button>
          ) : null
        }
      />
      {offered.length === 0 && (
        <p className="info-box">
          {t.orders.disabledNote} <Link to="/admin/settings">{t.orders.inSettings}</Link> {t.orders.enable}
        </p>
      )}
      <div className="orders-tabs row gap" role="tablist">
        {(["active", "done"] as const).map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            className={tab === name ? "btn btn-secondary btn-size-sm" : "btn btn-ghost btn-size-sm"}
            onClick={() => setTab(name)}
          >
            {name === "active" ? t.orders.active : t.orders.done}
          </button>
        ))}
      </div>
      {tab === "active" ? (
        <div className="orders-columns">
          {COLUMNS.map(([status, title]) => {
            const list = (active.data ?? []).filter((o) => o.status === status);
            return (
              <section key={status} className="orders-column" aria-label={t.orders[title]}>
                <h2 className="orders-column-title row gap">
                  {t.orders[title]} <Badge variant="secondary">{list.length}</Badge>
                </h2>
                {active.isSuccess && list.length === 0 && <p className="muted small">{t.orders.empty}</p>}
                {list.map((o) => (
                  <OrderCard key={o.id} order={o} />
                ))}
              </section>
            );
          })}
        </div>
      ) : (
        <DoneList orders={done.data} loaded={done.isSuccess} />
      )}
      {creating && (
        <Suspense fallback={null}>
          <NewOrderDialog onClose={() => setCreating(false)} />
        </Suspense>
      )}
    </div>
  );
}

function OrderCard({ order }: { order: QueueOrder }) {
  const t = useT();
  const session = useSession();
  const zone = session.tenant.timezone;
  const delivery = order.fulfillment_type === "delivery";
  const tel = telHref(order.customer_phone);
  const when = order.scheduled_for
    ? t.orders.at(orderTime(order.scheduled_for, zone))
    : orderTime(order.created_at, zone);
  return (
    <Card className="order-card" aria-label={`№ ${order.number}`}>
      <div className="row gap order-card-top">
        <Link to={`/admin/sales/${encodeURIComponent(order.id)}`} className="strong">
          № {order.number}
        </Link>
        <Badge variant="outline">{delivery ? t.orders.delivery : t.orders.pickup}</Badge>
      </div>
      <div>{order.customer_name || t.orders.customer}</div>
      {tel && (
        <a href={tel} target="_blank" rel="noopener noreferrer" className="small">
          {formatPhone(order.customer_phone)}
        </a>
      )}
      {delivery && order.delivery_address && <div className="small">{order.delivery_address}</div>}
      {order.note && <div className="small muted">{order.note}</div>}
      <div className="row gap small muted">
        <Clock size={14} aria-hidden />
        <span>
          {when} · {t.orders.lines(order.item_count ?? 0)}
        </span>
      </div>
      <div className="strong">{formatMoney(order.total_amount ?? 0)}</div>
      {order.job && (
        <div className="small">
          {jobStatusName(t.orders, order.job.status)}
          {order.job.courier_name ? ` · ${order.job.courier_name}` : ""}
        </div>
      )}
      {!delivery && order.status === "ready" && <div className="small muted">{t.orders.handedAtTill}</div>}
      <OrderActions order={order} compact />
    </Card>
  );
}

function DoneList({ orders, loaded }: { orders: QueueOrder[] | undefined; loaded: boolean }) {
  const t = useT();
  const navigate = useNavigate();
  const list = orders ?? [];
  if (loaded && list.length === 0) return <p className="muted">{t.orders.noDone}</p>;
  return (
    <div className="stack">
      {list.map((o) => (
        <button
          key={o.id}
          type="button"
          className="card order-done row gap"
          onClick={() => navigate(`/admin/sales/${encodeURIComponent(o.id)}`)}
        >
          <span className="order-done-who">
            № {o.number} · {o.customer_name || formatPhone(o.customer_phone)}
          </span>
          <StatusBadge status={o.status} />
          <span className="strong">{formatMoney(o.total_amount ?? 0)}</span>
        </button>
      ))}
    </div>
  );
}
