import { lazy, Suspense, useDeferredValue, useState } from "react";
import { useSearchParams } from "@/lib/router";
import { useQuery } from "@tanstack/react-query";
import { TriangleAlert } from "lucide-react";
import "../inventory.css";
import { DateRangePicker } from "@/components/dates";
import { ListError, PlaceholderRows, SearchField } from "@/components/ListParts";
import { PageHeader } from "@/components/PageHeader";
import { Pagination } from "@/components/Pagination";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { ChoiceSelect } from "@/components/ChoiceSelect";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { useT } from "@/lib/i18n";
import { useBranch, usePermission, useSession } from "@/lib/session";
import { formatDateTime, shopDate, type DateRange, type PresetName } from "@/utils/dates";
import { formatQty, formatSignedQty } from "@/utils/qty";
import { usePaging } from "@/utils/use-paging";
import { stockQuery, type StockFilter } from "../api/stock";
import { movementsQuery } from "../api/movements";
import type { StockRow } from "../types";

const AdjustDialog = lazy(() => import("./AdjustDialog"));

const SIZES = [25, 50, 100];
const PRESETS: readonly PresetName[] = ["today", "7d", "30d", "90d", "thisMonth", "lastMonth", "thisYear", "lastYear"];
const TYPES = ["receipt", "sale", "return_restock", "adjustment", "write_off", "reservation", "reservation_release", "transfer_in", "transfer_out"];
const milli = (v: unknown): number => (typeof v === "number" && Number.isSafeInteger(v) ? v : 0);
const joined = (...parts: (string | null | undefined)[]) => parts.filter((s): s is string => typeof s === "string" && s !== "").join(" · ");

export default function Inventory() {
  const t = useT();
  const { branch } = useBranch();
  const [tab, setTab] = useState<"stock" | "moves">("stock");
  // The journal is asked for only once its tab is opened, then kept mounted with its filters.
  const [movesOpened, setMovesOpened] = useState(false);
  return (
    <div>
      <PageHeader title={t.inventory.title} description={t.inventory.subtitle(branch?.name ?? "")} />
      <div className="tabs" role="tablist">
        {(["stock", "moves"] as const).map((k) => (
          <button key={k} type="button" role="tab" className="tab" aria-selected={tab === k} onClick={() => {
              setTab(k);
              if (k === "moves") setMovesOpened(true);
            }}>
            {k === "stock" ? t.inventory.stockTab : t.inventory.movesTab}
          </button>
        ))}
      </div>
      {/* Both tabs stay mounted so each keeps its filters and page. */}
      <div role="tabpanel" hidden={tab !== "stock"}>
        <StockTab />
      </div>
      <div role="tabpanel" hidden={tab !== "moves"}>
        {movesOpened && <MovesTab />}
      </div>
    </div>
  );
}

function StockTab() {
  const t = useT();
  const can = usePermission();
  const { branchId } = useBranch();
  const [params, setParams] = useSearchParams();
  const lowOnly = params.get("low") === "1";
  const [search, setSearch] = useState("");
  // The request follows the typed text once typing settles, so typing stays fluid.
  const settled = useDeferredValue(search);
  const paging = usePaging();
  const { page, pageSize } = paging;
  const [adjusting, setAdjusting] = useState<StockRow | null>(null);
  const filter: StockFilter = { branchId, search: settled, lowOnly, page, pageSize };
  const q = useQuery(stockQuery(filter));
  const rows = (q.data?.items ?? []).filter((r) => r && typeof r.variant_id === "string");
  const adjust = can("inventory.adjust");
  const cols = adjust ? 5 : 4;
  return (
    <div>
      <div className="bo-filters">
        <SearchField
          value={search}
          placeholder={t.inventory.searchPlaceholder}
          onChange={(text) => {
            setSearch(text);
            paging.restart();
          }}
        />
        <label className="check">
          <input
            type="checkbox"
            checked={lowOnly}
            onChange={(e) => {
              setParams(e.target.checked ? { low: "1" } : {});
              paging.restart();
            }}
          />
          <span>{t.inventory.lowOnly}</span>
        </label>
      </div>
      {q.isError && !q.data && <ListError error={q.error} onRetry={() => void q.refetch()} />}
      <div className="table-wrap">
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead>{t.inventory.product}</TableHead>
              <TableHead>{t.inventory.codes}</TableHead>
              <TableHead className="bo-num">{t.inventory.onHand}</TableHead>
              <TableHead className="bo-num">{t.inventory.min}</TableHead>
              {adjust && <TableHead />}
            </TableRow>
          </TableHeader>
          <TableBody>
            {q.isPending ? (
              <PlaceholderRows cols={cols} rows={6} />
            ) : (
              rows.map((r) => (
                <TableRow key={r.variant_id}>
                  <TableCell>{joined(r.product_name, r.variant_name)}</TableCell>
                  <TableCell className="muted">{joined(r.sku, r.barcode)}</TableCell>
                  <TableCell className="bo-num">
                    {formatQty(milli(r.available_qty), r.unit ?? "")}
                    {r.is_low && <TriangleAlert size={14} className="low-mark" aria-label={t.inventory.low} role="img" />}
                  </TableCell>
                  <TableCell className="bo-num">
                    {typeof r.low_stock_qty === "number" ? formatQty(r.low_stock_qty, r.unit ?? "") : t.common.none}
                  </TableCell>
                  {adjust && (
                    <TableCell className="bo-num">
                      <Button size="sm" variant="outline" onClick={() => setAdjusting(r)}>
                        {t.inventory.adjustBtn}
                      </Button>
                    </TableCell>
                  )}
                </TableRow>
              ))
            )}
          </TableBody>
        </Table>
        {!q.isPending && !q.isError && rows.length === 0 && (
          <p className="bo-empty muted">{lowOnly ? t.inventory.noLow : t.inventory.noTracked}</p>
        )}
      </div>
      <Pagination {...paging.pager} total={q.data?.total ?? 0} sizes={SIZES} />
      {adjusting && (
        <Suspense fallback={null}>
          <AdjustDialog row={adjusting} listFilter={filter} onClose={() => setAdjusting(null)} />
        </Suspense>
      )}
    </div>
  );
}

function MovesTab() {
  const t = useT();
  const session = useSession();
  const { branchId } = useBranch();
  const today = shopDate(Date.now(), session.tenant.timezone);
  const [period, setPeriod] = useState<DateRange | null>(null);
  const [type, setType] = useState("all");
  const paging = usePaging();
  const { page, pageSize } = paging;
  const q = useQuery(movementsQuery({ branchId, period, type, page, pageSize }));
  const rows = (q.data?.items ?? []).filter((m) => m && typeof m.id === "string");
  const moves = t.inventory.moves as Record<string, string>;
  const zone = session.tenant.timezone;
  return (
    <div>
      <div className="bo-filters">
        <DateRangePicker
          value={period}
          today={today}
          maxDays={3660}
          presets={PRESETS}
          emptyLabel={t.common.allDates}
          onChange={(r) => {
            setPeriod(r);
            paging.restart();
          }}
        />
        {period && (
          <Button
            variant="ghost"
            onClick={() => {
              setPeriod(null);
              paging.restart();
            }}
          >
            {t.common.reset}
          </Button>
        )}
        <ChoiceSelect
          label={t.inventory.type}
          value={type}
          onChange={(v) => {
            setType(v);
            paging.restart();
          }}
          choices={[{ value: "all", label: t.common.all }, ...TYPES.map((k) => ({ value: k, label: moves[k] }))]}
        />
      </div>
      {q.isError && !q.data && <ListError error={q.error} onRetry={() => void q.refetch()} />}
      <div className="table-wrap">
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead>{t.inventory.time}</TableHead>
              <TableHead>{t.inventory.product}</TableHead>
              <TableHead>{t.inventory.type}</TableHead>
              <TableHead className="bo-num">{t.inventory.change}</TableHead>
              <TableHead>{t.inventory.reasonWho}</TableHead>
            </TableRow>
          </TableHeader>
          <TableBody>
            {q.isPending ? (
              <PlaceholderRows cols={5} rows={6} />
            ) : (
              rows.map((m) => {
                const ms = m.created_at ? Date.parse(m.created_at) : NaN;
                return (
                  <TableRow key={m.id}>
                    <TableCell>{Number.isNaN(ms) ? "" : formatDateTime(ms, zone)}</TableCell>
                    <TableCell>{joined(m.product_name, m.variant_name)}</TableCell>
                    <TableCell>
                      <Badge variant="outline">{moves[m.type ?? ""] ?? m.type ?? ""}</Badge>
                    </TableCell>
                    <TableCell className="bo-num">{formatSignedQty(milli(m.qty))}</TableCell>
                    <TableCell>{joined(m.reason, m.actor_name)}</TableCell>
                  </TableRow>
                );
              })
            )}
          </TableBody>
        </Table>
        {!q.isPending && !q.isError && rows.length === 0 && <p className="bo-empty muted">{t.inventory.noMoves}</p>}
      </div>
      <Pagination {...paging.pager} total={q.data?.total ?? 0} sizes={SIZES} />
    </div>
  );
}
