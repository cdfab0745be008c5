import { useEffect, useReducer } from "react";
import { Link } from "@/lib/router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Clock, Hash, Loader2 } from "lucide-react";
import { FloorFrame } from "@/components/FloorFrame";
import { Button } from "@/components/ui/button";
import { useT } from "@/lib/i18n";
import { toast } from "@/components/ui/toast";
import { useOneAction } from "@/lib/one-action";
import { desktopStatusQuery } from "@/lib/desktop/queries";
import { isDesktopShell } from "@/lib/desktop/ipc";
import { useBranch, usePermission } from "@/lib/session";
import { minutesSince } from "@/utils/minutes";
import { formatQtyShort } from "@/utils/qty";
import { kitchenAction } from "../api/kitchen-action";
import { kitchenKeys } from "../api/keys";
import { ticketsQuery } from "../api/tickets";
import { ageTone, displayAddress, ticketColumns, ticketHeading } from "../rules";
import type { Ticket, TicketStatus } from "../types";
import "../kitchen.css";

export default function KitchenPage() {
  const t = useT();
  const can = usePermission();
  const qc = useQueryClient();
  const { branchId } = useBranch();
  const tickets = useQuery(ticketsQuery(branchId));
  const inShell = isDesktopShell();
  const status = useQuery({ ...desktopStatusQuery, enabled: inShell });
  const display = displayAddress(inShell, status.data);
  // Ages move on between polls too.
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const id = window.setInterval(redraw, 20_000);
    return () => window.clearInterval(id);
  }, []);
  // One action at a time for the whole screen, until the tickets are read again.
  const act = useOneAction({
    run: (a: { ticket: Ticket; action: "start" | "ready" }) => kitchenAction(a.ticket.order_id, a.ticket.batch_no ?? 0, a.action),
    reread: () => qc.invalidateQueries({ queryKey: kitchenKeys.all }),
    failed: t.kitchen.failed,
    tell: toast.error,
  });
  const columns = ticketColumns(tickets.data ?? []);
  const heads: [TicketStatus, string][] = [
    ["new", t.kitchen.colNew],
    ["preparing", t.kitchen.colPreparing],
    ["ready", t.kitchen.colReady],
  ];
  const actions = (
    <>
      {display && (
        <a className="btn btn-outline btn-size-sm" href={display} target="_blank" rel="noopener noreferrer">
          {t.kitchen.queueScreen}
        </a>
      )}
      {(can("orders.read") || can("reports.read")) && (
        <Link className="btn btn-ghost btn-size-sm" to="/floor">
          {t.kitchen.floor}
        </Link>
      )}
    </>
  );
  return (
    <FloorFrame title={t.kitchen.title} actions={actions}>
      <div className="kitchen-columns">
        {heads.map(([status, title]) => (
          <section key={status} className="kitchen-column" aria-label={title}>
            <h2 className="kitchen-head">
              {title} <span className="badge badge-secondary">{columns[status].length}</span>
            </h2>
            {tickets.isSuccess && columns[status].length === 0 && <p className="hint">{t.kitchen.empty}</p>}
            {columns[status].map((ticket) => (
              <TicketCard
                key={`${ticket.order_id}:${ticket.batch_no ?? 0}`}
                ticket={ticket}
                busy={act.busy}
                onAct={(action) => act.act({ ticket, action })}
              />
            ))}
          </section>
        ))}
      </div>
    </FloorFrame>
  );
}

function TicketCard({ ticket, busy, onAct }: { ticket: Ticket; busy: boolean; onAct: (a: "start" | "ready") => void }) {
  const t = useT();
  const age = minutesSince(ticket.sent_at);
  const tone = ageTone(age, ticket.status);
  const head = ticketHeading(ticket);
  const batch = ticket.batch_no ?? 0;
  const type = ticket.fulfillment_type ?? "";
  const sub = ticket.table_label
    ? t.kitchen.tabNo(ticket.order_number ?? "")
    : ((t.fulfillment as Record<string, string>)[type] ?? "");
  return (
    <article className={`kitchen-ticket tone-${tone}`} data-testid="ticket" data-tone={tone}>
      <div className="kitchen-ticket-head">
        <div>
          <strong>
            {head.kind === "queue" ? (
              <>
                <Hash size={14} aria-hidden className="kitchen-hash" />
                <span className="sr-only">#</span>
                {head.text}
              </>
            ) : head.kind === "order" ? (
              t.kitchen.orderNo(head.text)
            ) : (
              head.text
            )}
            {batch > 1 ? ` · ${t.kitchen.batch(batch)}` : ""}
          </strong>
          <span className="hint">
            {sub}
            {ticket.customer_name ? ` · ${ticket.customer_name}` : ""}
          </span>
        </div>
        <span className={`badge badge-outline tone-${tone}`}>
          <Clock size={12} aria-hidden /> {age}'
        </span>
      </div>
      {ticket.order_note && <p className="kitchen-note">{ticket.order_note}</p>}
      <ul className="kitchen-items">
        {(ticket.items ?? []).filter(Boolean).map((i) => (
          <li key={i.id}>
            <strong>{formatQtyShort(i.qty ?? 0, i.unit ?? "pcs")}</strong> {i.name ?? ""}
            {(i.modifiers ?? []).length > 0 && <span className="hint"> + {(i.modifiers ?? []).join(", ")}</span>}
            {i.note && <span className="kitchen-note"> “{i.note}”</span>}
            {i.kitchen_status === "preparing" && (
              <Loader2 size={12} className="spin" role="img" aria-label={t.kitchen.preparing} />
            )}
          </li>
        ))}
      </ul>
      {ticket.status === "new" && (
        <div className="kitchen-buttons">
          <Button variant="outline" disabled={busy} onClick={() => onAct("start")}>
            {t.kitchen.start}
          </Button>
          <Button disabled={busy} onClick={() => onAct("ready")}>
            {t.kitchen.ready}
          </Button>
        </div>
      )}
      {ticket.status === "preparing" && (
        <Button className="kitchen-wide" disabled={busy} onClick={() => onAct("ready")}>
          {t.kitchen.ready}
        </Button>
      )}
      {ticket.status === "ready" && <p className="hint">{t.kitchen.leavesWhenServed}</p>}
    </article>
  );
}
