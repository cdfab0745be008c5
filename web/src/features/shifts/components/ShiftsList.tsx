import { Suspense, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import "../shifts-list.css";
import { DateRangePicker } from "@/components/dates";
import { PageHeader } from "@/components/PageHeader";
import { lazyPart } from "@/components/ScreenErrorBoundary";
import { Pagination } from "@/components/Pagination";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Label } from "@/components/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Skeleton } from "@/components/ui/skeleton";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { errorText } from "@/lib/errors";
import { usePaging } from "@/utils/use-paging";
import { useT } from "@/lib/i18n";
import { useBranch, useSession } from "@/lib/session";
import { formatServerTime, shopDate, type DateRange } from "@/utils/dates";
import { formatMoney } from "@/utils/money";
import { shiftsListQuery, type ShiftStatusFilter } from "../api/shifts-list";
import { shiftReportQuery } from "../api/till-shifts";

const ShiftReport = lazyPart(() => import("@/components/ShiftReport").then((m) => m.default));

const amount = (v: unknown, none: string) => (typeof v === "number" && Number.isSafeInteger(v) ? formatMoney(v) : none);

/** The cash shifts of the chosen branch; a row opens its report. */
export default function ShiftsList() {
  const t = useT();
  const session = useSession();
  const { branchId, branch } = useBranch();
  const zone = session.tenant.timezone;
  const [period, setPeriod] = useState<DateRange | null>(null);
  const [status, setStatus] = useState<ShiftStatusFilter>("all");
  const paging = usePaging();
  const { page, pageSize: size, restart } = paging;
  const [chosen, setChosen] = useState<string | null>(null);
  const q = useQuery(shiftsListQuery(branchId, period, status, page, size));
  const rows = q.data?.items ?? [];

  return (
    <div>
      <PageHeader title={t.shifts.title} description={branch ? t.shifts.subtitle(branch.name) : undefined} />
      <div className="shifts-filters row gap">
        <DateRangePicker
          value={period}
          onChange={(p) => {
            setPeriod(p);
            restart();
          }}
          today={shopDate(Date.now(), zone)}
        />
        {period && (
          <Button
            variant="ghost"
            size="sm"
            onClick={() => {
              setPeriod(null);
              restart();
            }}
          >
            {t.common.reset}
          </Button>
        )}
        <div className="row gap">
          <Label htmlFor="shifts-status" className="muted">
            {t.shifts.status}
          </Label>
          <Select
            value={status}
            onValueChange={(v) => {
              setStatus(v as ShiftStatusFilter);
              restart();
            }}
          >
            <SelectTrigger id="shifts-status" size="sm" aria-label={t.shifts.status} className="shifts-status">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              <SelectItem value="all">{t.common.all}</SelectItem>
              <SelectItem value="open">{t.shifts.open}</SelectItem>
              <SelectItem value="closed">{t.shifts.closed}</SelectItem>
            </SelectContent>
          </Select>
        </div>
      </div>
      <Card>
        {q.isError && !q.data ? (
          <p role="alert" className="error-text">{errorText(q.error, t.common.error)}</p>
        ) : q.isSuccess && rows.length === 0 ? (
          <div className="shifts-empty">
            <p className="strong">{t.shifts.empty}</p>
            <p className="muted small">{t.shifts.emptyHint}</p>
          </div>
        ) : (
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead>№</TableHead>
                <TableHead>{t.shifts.register}</TableHead>
                <TableHead>{t.shifts.cashier}</TableHead>
                <TableHead>{t.shifts.opened}</TableHead>
                <TableHead className="num">{t.shifts.expected}</TableHead>
                <TableHead className="num">{t.shifts.variance}</TableHead>
                <TableHead />
              </TableRow>
            </TableHeader>
            <TableBody>
              {q.isPending
                ? [0, 1, 2, 3, 4, 5].map((i) => (
                    <TableRow key={i}>
                      <TableCell colSpan={7}>
                        <Skeleton className="shifts-skeleton" />
                      </TableCell>
                    </TableRow>
                  ))
                : rows.map((s) => {
                    const open = s.status === "open";
                    return (
                      <TableRow
                        key={s.id}
                        className="shifts-row"
                        tabIndex={0}
                        onClick={() => setChosen(s.id)}
                        onKeyDown={(e) => {
                          if (e.key === "Enter" || e.key === " ") {
                            e.preventDefault();
                            setChosen(s.id);
                          }
                        }}
                      >
                        <TableCell>{s.number}</TableCell>
                        <TableCell>{s.register_name ?? t.common.none}</TableCell>
                        <TableCell>{s.opened_by_name ?? t.common.none}</TableCell>
                        <TableCell>{formatServerTime(s.opened_at, zone, t.common.none)}</TableCell>
                        <TableCell className="num">{amount(s.expected_cash_amount, t.common.none)}</TableCell>
                        <TableCell className="num">{amount(s.variance_amount, t.common.none)}</TableCell>
                        <TableCell>
                          <Badge variant={open ? "default" : "secondary"}>{open ? t.shifts.open : t.shifts.closed}</Badge>
                        </TableCell>
                      </TableRow>
                    );
                  })}
            </TableBody>
          </Table>
        )}
      </Card>
      <Pagination {...paging.pager} total={q.data?.total ?? 0} />
      {chosen && <ReportDialog shiftId={chosen} zone={zone} onClose={() => setChosen(null)} />}
    </div>
  );
}

function ReportDialog({ shiftId, zone, onClose }: { shiftId: string; zone: string; onClose: () => void }) {
  const t = useT();
  const q = useQuery(shiftReportQuery(shiftId));
  const placeholder = <Skeleton className="shifts-report-skeleton" />;
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.shifts.report}</DialogTitle>
        </DialogHeader>
        {q.isError ? (
          <p role="alert" className="error-text">{errorText(q.error, t.common.error)}</p>
        ) : q.data ? (
          <Suspense fallback={placeholder}>
            <ShiftReport report={q.data} zone={zone} />
          </Suspense>
        ) : (
          placeholder
        )}
      </DialogContent>
    </Dialog>
  );
}
