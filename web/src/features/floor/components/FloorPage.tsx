import { lazy, Suspense, useState } from "react";
import { Link } from "@/lib/router";
import { useQuery } from "@tanstack/react-query";
import { Bell, Clock, Users } from "lucide-react";
import { FloorFrame } from "@/components/FloorFrame";
import { useT } from "@/lib/i18n";
import { errorText } from "@/lib/errors";
import { useBranch, usePermission, useSession } from "@/lib/session";
import { formatMoney } from "@/utils/money";
import { minutesSince } from "@/utils/minutes";
import { floorQuery } from "../api/floor";
import { floorSummary } from "../rules";
import type { FloorEntry } from "../types";
import "../floor.css";

// Neither is needed for the first paint: the select only with several restaurant branches.
const BranchSelect = lazy(() => import("@/components/BranchSelect").then((m) => ({ default: m.BranchSelect })));
const NewTabDialog = lazy(() => import("./NewTabDialog"));

export default function FloorPage() {
  const t = useT();
  const session = useSession();
  const can = usePermission();
  const { branchId, setBranchId } = useBranch();
  const floor = useQuery(floorQuery(branchId));
  const [table, setTable] = useState<FloorEntry["table"] | null>(null);
  const dineIn = (session.branches ?? []).filter((b) => b.dine_in_enabled);
  const entries = floor.data ?? [];
  const { busy, free } = floorSummary(entries);
  const actions = (
    <>
      {dineIn.length > 1 && (
        <Suspense fallback={null}>
          <BranchSelect value={branchId} onChange={setBranchId} branches={dineIn} size="sm" />
        </Suspense>
      )}
      {can("kitchen.manage") && (
        <Link className="btn btn-outline btn-size-sm" to="/kitchen">
          {t.floor.kitchen}
        </Link>
      )}
      {(can("reports.read") || can("orders.manage")) && (
        <Link className="btn btn-ghost btn-size-sm" to="/admin">
          {t.floor.admin}
        </Link>
      )}
    </>
  );
  return (
    <FloorFrame title={t.floor.title} actions={actions}>
      <div className="floor-page">
        {floor.isError && !floor.data ? (
          <p className="error-text">{errorText(floor.error, t.floor.loadFailed)}</p>
        ) : floor.isPending ? (
          <p className="hint">{t.common.loading}</p>
        ) : entries.length === 0 ? (
          <p className="floor-empty">
            {t.floor.noTables}{" "}
            {can("tables.manage") ? <Link to="/admin/settings">{t.floor.inSettings}</Link> : t.floor.askManager}
            {t.floor.addThem === "." ? "." : ` ${t.floor.addThem}`}
          </p>
        ) : (
          <>
            <p className="floor-summary">{t.floor.summary(busy, free)}</p>
            <div className="floor-grid">
              {entries.map((e) => (
                <TableTile key={e.table.id} entry={e} onFree={() => setTable(e.table)} />
              ))}
            </div>
          </>
        )}
      </div>
      {table && (
        <Suspense fallback={null}>
          <NewTabDialog table={table} onClose={() => setTable(null)} />
        </Suspense>
      )}
    </FloorFrame>
  );
}

function TableTile({ entry, onFree }: { entry: FloorEntry; onFree: () => void }) {
  const t = useT();
  const { table, tab } = entry;
  const seats = table.seats ?? 0;
  if (!tab) {
    return (
      <button type="button" className="floor-tile floor-tile-free" onClick={onFree}>
        <span className="floor-tile-name">{table.name}</span>
        <span className="floor-tile-meta">
          <Users size={14} aria-hidden /> {seats}
        </span>
        <span className="floor-tile-meta">{t.floor.free(seats)}</span>
      </button>
    );
  }
  const ready = tab.ready_items ?? 0;
  return (
    <Link to={`/floor/${encodeURIComponent(tab.order_id)}`} className={ready > 0 ? "floor-tile floor-tile-ready" : "floor-tile"}>
      <span className="floor-tile-name">{table.name}</span>
      <span className="floor-tile-meta">
        <Users size={14} aria-hidden /> {tab.guests ?? seats}
      </span>
      <span className="floor-tile-total">{formatMoney(tab.total_amount ?? 0)}</span>
      <span className="floor-tile-meta">
        <Clock size={14} aria-hidden /> {t.floor.minutes(minutesSince(tab.opened_at))}
        {tab.opened_by_name ? ` · ${tab.opened_by_name}` : ""}
      </span>
      <span className="floor-badges">
        {(tab.draft_items ?? 0) > 0 && <span className="badge badge-outline">{t.floor.unsent(tab.draft_items ?? 0)}</span>}
        {(tab.cooking_items ?? 0) > 0 && <span className="badge badge-secondary">{t.floor.cooking(tab.cooking_items ?? 0)}</span>}
        {ready > 0 && (
          <span className="badge floor-badge-ready">
            <Bell size={12} aria-hidden /> {t.floor.ready(ready)}
          </span>
        )}
      </span>
    </Link>
  );
}
