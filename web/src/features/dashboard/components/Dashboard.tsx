import { useState, type ReactNode } from "react";
import { Link } from "@/lib/router";
import { ArrowDownRight, ArrowUpRight, Minus, TriangleAlert } from "lucide-react";
import "../dashboard.css";
import { BranchSelect } from "@/components/BranchSelect";
import { DateRangePicker } from "@/components/dates";
import { PageHeader } from "@/components/PageHeader";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Skeleton } from "@/components/ui/skeleton";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { useT, type Dict } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { formatDmy, presetRange, shopDate, type DateRange, type PresetName } from "@/utils/dates";
import { formatCompactMoney, formatMoney, groupDigits } from "@/utils/money";
import { formatQty } from "@/utils/qty";
import { cn } from "@/utils/cn";
import { useDashboard, type BranchChoice, type DashboardReport } from "../api/dashboard";
import {
  bucketLabel, bucketTitle, figureChange, normalBucket, paymentShares, perDay, roundToSom, twoDigits, weekdayNames,
} from "../figures";
import { ColumnChart, type ChartDatum } from "./ColumnChart";

const PRESETS: readonly PresetName[] = [
  "today", "yesterday", "7d", "30d", "90d", "thisMonth", "lastMonth", "6m", "12m", "thisYear", "lastYear", "3y",
];

/** A report field that is missing or not a whole number counts as 0 rather than breaking the screen. */
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const money = (v: unknown) => formatMoney(Math.round(num(v)));
const count = (v: unknown) => groupDigits(num(v));
const list = <T,>(v: T[] | undefined | null): T[] => (Array.isArray(v) ? v : []);

const SERIES: Record<string, string> = { cash: "var(--series-1)", card: "var(--series-2)", transfer: "var(--series-3)" };

export default function Dashboard() {
  const t = useT();
  const session = useSession();
  const today = shopDate(Date.now(), session.tenant.timezone);
  const [period, setPeriod] = useState<DateRange>(() => presetRange("30d", today));
  const [branch, setBranch] = useState<BranchChoice>("all");
  const q = useDashboard(period.from, period.to, branch, today);
  const report = q.data;

  return (
    <div className="dashboard">
      <PageHeader title={t.dashboard.title} description={t.dashboard.subtitle(session.tenant.name)} />
      <div className="dashboard-filters row gap">
        <DateRangePicker value={period} onChange={setPeriod} today={today} maxDays={3660} presets={PRESETS} />
        {session.branches.length > 1 && (
          <BranchSelect
            value={branch}
            onChange={setBranch}
            branches={session.branches}
            allLabel={t.common.allBranches}
            className="dashboard-branch"
          />
        )}
      </div>
      {q.isError && (
        <div role="alert" className="warning-box row gap dashboard-error">
          <span>{t.dashboard.loadError}</span>
          <Button size="sm" variant="outline" onClick={() => void q.refetch()}>
            {t.common.retry}
          </Button>
        </div>
      )}
      {report?.previous_from && report.previous_to ? (
        <p className="muted small dashboard-compare">
          {t.dashboard.comparedTo(formatDmy(report.previous_from), formatDmy(report.previous_to))}
        </p>
      ) : null}
      <KeyFigures report={report} t={t} />
      <SmallFigures report={report} t={t} />
      <MainChart report={report} t={t} />
      <div className="dashboard-pair">
        <HourlyCard report={report} t={t} />
        <WeekdayCard report={report} t={t} />
      </div>
      <div className="dashboard-pair">
        <PaymentsCard report={report} t={t} />
        <TopCard report={report} t={t} />
      </div>
      <div className="dashboard-lists">
        <NamedList
          title={t.dashboard.cashiers}
          report={report}
          t={t}
          rows={list(report?.cashiers).filter(Boolean).map((c, i) => ({ key: `${c.user_id}-${i}`, name: c.name || t.common.none, total: c.total_amount, orders: c.orders }))}
        />
        <NamedList
          title={t.dashboard.channels}
          report={report}
          t={t}
          rows={list(report?.channels).filter(Boolean).map((c, i) => ({
            key: `${c.sales_channel}-${c.fulfillment_type}-${i}`,
            name: (t.fulfillment as Record<string, string>)[c.fulfillment_type] ?? c.fulfillment_type ?? t.common.none,
            total: c.total_amount,
            orders: c.orders,
          }))}
        />
        {list(report?.branches).length > 1 && (
          <NamedList
            title={t.dashboard.branches}
            report={report}
            t={t}
            rows={list(report?.branches).filter(Boolean).map((b, i) => ({ key: `${b.branch_id}-${i}`, name: b.name, total: b.total_amount, orders: b.orders }))}
          />
        )}
      </div>
    </div>
  );
}

interface Part {
  report: DashboardReport | undefined;
  t: Dict;
}

const Placeholder = ({ wide }: { wide?: boolean }) => <Skeleton className={cn("dashboard-placeholder", wide && "dashboard-placeholder-wide")} />;

function ChangeLine({ current, previous, t }: { current: unknown; previous: unknown; t: Dict }) {
  const c = figureChange(num(current), num(previous));
  if (!c) return null;
  return (
    <p className={cn("dashboard-change small", c.kind === "up" && "dashboard-up", c.kind === "down" && "dashboard-down")}>
      {c.kind === "flat" ? <Minus size={14} aria-hidden /> : c.kind === "up" ? <ArrowUpRight size={14} aria-hidden /> : <ArrowDownRight size={14} aria-hidden />}
      <span>
        {c.kind === "flat" ? t.dashboard.flat : c.text}
        <span className="muted">{` · ${t.dashboard.vsPrev}`}</span>
      </span>
    </p>
  );
}

function KeyFigures({ report, t }: Part) {
  const tot = report?.totals ?? {};
  const prev = report?.previous ?? {};
  const cards: { key: string; label: string; hint?: string; value: string; current: unknown; previous: unknown }[] = [
    { key: "sales", label: t.dashboard.sales, value: money(tot.sales_amount), current: tot.sales_amount, previous: prev.sales_amount },
    {
      key: "net", label: t.dashboard.netSales, hint: t.dashboard.netHint, value: money(tot.net_sales_amount),
      current: tot.net_sales_amount, previous: prev.net_sales_amount,
    },
    { key: "orders", label: t.dashboard.orders, value: count(tot.orders), current: tot.orders, previous: prev.orders },
    {
      key: "avg", label: t.dashboard.avgTicket, value: money(roundToSom(num(tot.average_ticket_amount))),
      current: tot.average_ticket_amount, previous: prev.average_ticket_amount,
    },
  ];
  return (
    <div className="dashboard-keys">
      {cards.map((c) => (
        <Card key={c.key} className={cn("dashboard-key", c.key === "sales" && "dashboard-key-main")}>
          <p className="muted small">{c.label}</p>
          {report ? (
            <>
              <p className="dashboard-value" data-figure={c.key}>
                {c.value}
              </p>
              <ChangeLine current={c.current} previous={c.previous} t={t} />
            </>
          ) : (
            <Placeholder />
          )}
          {c.hint && <p className="muted small">{c.hint}</p>}
        </Card>
      ))}
    </div>
  );
}

function SmallFigures({ report, t }: Part) {
  const tot = report?.totals ?? {};
  const low = num(report?.low_stock_count);
  const items: { key: string; label: string; value: ReactNode; note?: string; hint?: string }[] = [
    {
      key: "profit", label: t.dashboard.profit, value: money(tot.gross_profit_amount),
      note: t.dashboard.costCoverage(Math.round(num(tot.cost_coverage_bp) / 100)), hint: t.dashboard.profitHint,
    },
    { key: "refunds", label: t.dashboard.refunds, value: t.dashboard.refundsValue(money(tot.refunds_amount), count(tot.refunds_count)) },
    { key: "discounts", label: t.dashboard.discounts, value: money(tot.discount_amount) },
    { key: "service", label: t.dashboard.service, value: money(tot.service_charge_amount) },
    {
      key: "low", label: t.dashboard.lowStock,
      value: (
        <Link to="/admin/inventory?low=1" className={cn("dashboard-low", low > 0 && "dashboard-low-warn")}>
          {low > 0 && <TriangleAlert size={14} aria-hidden />}
          {t.dashboard.lowStockValue(groupDigits(low))}
        </Link>
      ),
    },
  ];
  return (
    <div className="dashboard-smalls">
      {items.map((i) => (
        <Card key={i.key} className="dashboard-small">
          <p className="muted small">{i.label}</p>
          {report ? <p className="dashboard-small-value" data-figure={i.key}>{i.value}</p> : <Placeholder />}
          {report && i.note && <p className="muted small">{i.note}</p>}
          {i.hint && <p className="muted small">{i.hint}</p>}
        </Card>
      ))}
    </div>
  );
}

function MainChart({ report, t }: Part) {
  const [asTable, setAsTable] = useState(false);
  const bucket = normalBucket(report?.bucket);
  const daily = list(report?.daily).filter((d) => typeof d?.date === "string" && /^\d{4}-\d{2}-\d{2}/.test(d.date));
  const dates = daily.map((d) => d.date);
  const title = bucket === "other" ? t.dashboard.daily : t.dashboard.byBucket[bucket];
  const aria = bucket === "other" ? t.dashboard.dailyAria : title;
  const col = bucket === "other" ? t.dashboard.date : t.dashboard.bucketCol[bucket];
  const titles = daily.map((_, i) => bucketTitle(dates, i, bucket, report?.to ?? "", t.dates.months));
  const data: ChartDatum[] = daily.map((d, i) => ({
    key: d.date,
    label: bucketLabel(d.date, bucket, t.dates.months),
    value: num(d.sales_amount),
    tooltip: [titles[i], t.dashboard.tipSales(money(d.sales_amount)), t.dashboard.tipChecks(count(d.orders)), t.dashboard.tipRefunds(money(d.refunds_amount))],
  }));
  return (
    <Card className="dashboard-card">
      <div className="dashboard-card-head row">
        <h2 className="dashboard-card-title">{title}</h2>
        <Button variant="outline" size="sm" onClick={() => setAsTable((v) => !v)}>
          {asTable ? t.dashboard.chart : t.dashboard.table}
        </Button>
      </div>
      {!report ? (
        <Placeholder wide />
      ) : asTable ? (
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead>{col}</TableHead>
              <TableHead className="num">{t.dashboard.checks}</TableHead>
              <TableHead className="num">{t.dashboard.sales}</TableHead>
              <TableHead className="num">{t.dashboard.refund}</TableHead>
            </TableRow>
          </TableHeader>
          <TableBody>
            {daily.map((d, i) => (
              <TableRow key={d.date}>
                <TableCell>{titles[i]}</TableCell>
                <TableCell className="num">{count(d.orders)}</TableCell>
                <TableCell className="num">{money(d.sales_amount)}</TableCell>
                <TableCell className="num">{money(d.refunds_amount)}</TableCell>
              </TableRow>
            ))}
          </TableBody>
        </Table>
      ) : (
        <ColumnChart data={data} formatTick={formatCompactMoney} ariaLabel={aria} />
      )}
    </Card>
  );
}

function HourlyCard({ report, t }: Part) {
  const data: ChartDatum[] = list(report?.hourly)
    .filter((h) => Number.isInteger(h?.hour) && h.hour >= 7 && h.hour <= 23)
    .map((h) => ({
      key: String(h.hour),
      label: twoDigits(h.hour),
      value: num(h.sales_amount),
      tooltip: [`${twoDigits(h.hour)}:00–${twoDigits(h.hour)}:59`, t.dashboard.tipSales(money(h.sales_amount)), t.dashboard.tipChecks(count(h.orders))],
    }));
  return (
    <Card className="dashboard-card">
      <h2 className="dashboard-card-title">{t.dashboard.hourly}</h2>
      {report ? <ColumnChart data={data} height={200} formatTick={formatCompactMoney} ariaLabel={t.dashboard.hourly} /> : <Placeholder wide />}
    </Card>
  );
}

function WeekdayCard({ report, t }: Part) {
  const names = t.dashboard.weekdayNames;
  const data: ChartDatum[] = list(report?.weekdays).filter(Boolean).map((w, i) => {
    const { name, label } = weekdayNames(w.weekday, names);
    const avg = perDay(num(w.sales_amount), num(w.days));
    return {
      key: `${w.weekday}-${i}`,
      label,
      value: avg,
      tooltip: [name, t.dashboard.perDay(money(avg)), t.dashboard.tipSales(money(w.sales_amount)), t.dashboard.tipChecks(count(w.orders)), t.dashboard.daysCount(count(w.days))],
    };
  });
  return (
    <Card className="dashboard-card">
      <h2 className="dashboard-card-title">{t.dashboard.weekdays}</h2>
      <p className="muted small">{t.dashboard.weekdayHint}</p>
      {report ? (
        <ColumnChart data={data} height={200} formatTick={formatCompactMoney} ariaLabel={t.dashboard.weekdays} color="var(--series-2)" />
      ) : (
        <Placeholder wide />
      )}
    </Card>
  );
}

function PaymentsCard({ report, t }: Part) {
  const rows = list(report?.payments).filter(Boolean);
  const shares = paymentShares(rows.map((r) => num(r.net_amount)));
  return (
    <Card className="dashboard-card">
      <h2 className="dashboard-card-title">{t.dashboard.payments}</h2>
      {!report ? (
        <Placeholder wide />
      ) : rows.length === 0 ? (
        <p className="muted">{t.dashboard.noPayments}</p>
      ) : (
        <ul className="dashboard-payments">
          {rows.map((r, i) => (
            <li key={`${r.method}-${i}`} className="stack-tight">
              <div className="row gap">
                <span className="dashboard-mark" style={{ background: SERIES[r.method] ?? "var(--muted-foreground)" }} aria-hidden />
                <span className="strong">{(t.methods as Record<string, string>)[r.method] ?? r.method}</span>
                <span className="dashboard-spacer" />
                <span>
                  {money(r.net_amount)} · {Math.round(shares[i] * 100)}%
                </span>
              </div>
              <div className="bar">
                <div className="bar-fill" style={{ width: `${shares[i] * 100}%`, background: SERIES[r.method] }} />
              </div>
              <p className="muted small">{t.dashboard.paymentsLine(count(r.count), money(r.refunds_amount))}</p>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}

function TopCard({ report, t }: Part) {
  const rows = list(report?.top_products).filter(Boolean);
  const largest = Math.max(1, ...rows.map((r) => num(r.revenue_amount)));
  return (
    <Card className="dashboard-card">
      <h2 className="dashboard-card-title">{t.dashboard.top}</h2>
      {!report ? (
        <Placeholder wide />
      ) : rows.length === 0 ? (
        <p className="muted">{t.dashboard.noSales}</p>
      ) : (
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead>{t.dashboard.product}</TableHead>
              <TableHead className="num">{t.dashboard.qty}</TableHead>
              <TableHead className="num">{t.dashboard.revenue}</TableHead>
            </TableRow>
          </TableHeader>
          <TableBody>
            {rows.map((r, i) => (
              <TableRow key={`${r.product_id}-${i}`}>
                <TableCell>{r.name}</TableCell>
                <TableCell className="num">{formatQty(Math.round(num(r.qty)), r.unit ?? "")}</TableCell>
                <TableCell className="num">
                  {money(r.revenue_amount)}
                  <div className="bar dashboard-revenue-bar">
                    <div className="bar-fill" style={{ width: `${(Math.max(0, num(r.revenue_amount)) / largest) * 100}%` }} />
                  </div>
                </TableCell>
              </TableRow>
            ))}
          </TableBody>
        </Table>
      )}
    </Card>
  );
}

function NamedList({ title, rows, report, t }: Part & { title: string; rows: { key: string; name: string; total: unknown; orders: unknown }[] }) {
  return (
    <Card className="dashboard-card">
      <h2 className="dashboard-card-title">{title}</h2>
      {!report ? (
        <Placeholder wide />
      ) : rows.length === 0 ? (
        <p className="muted">{t.dashboard.noData}</p>
      ) : (
        <ul className="dashboard-named">
          {rows.map((r) => (
            <li key={r.key} className="row gap">
              <span>{r.name || t.common.none}</span>
              <span className="dashboard-spacer" />
              <span>
                {money(r.total)} · {t.dashboard.checksShort(count(r.orders))}
              </span>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
