import type { ReactNode } from "react";
import { useT } from "@/lib/i18n";
import { cn } from "@/utils/cn";
import { formatDateTime } from "@/utils/dates";
import { formatMoney } from "@/utils/money";
import { signedMoney, type ShiftReportData } from "./shift-report-data";

export type { ShiftReportData } from "./shift-report-data";

const money = (v: unknown) => formatMoney(typeof v === "number" && Number.isSafeInteger(v) ? v : 0);
const when = (iso: string | null | undefined, zone: string) => {
  const ms = iso ? Date.parse(iso) : NaN;
  return Number.isFinite(ms) ? formatDateTime(ms, zone) : "";
};

function Row({ label, value, bold, className }: { label: ReactNode; value: ReactNode; bold?: boolean; className?: string }) {
  return (
    <div className={cn("report-row", bold && "report-bold", className)}>
      <span>{label}</span>
      <span>{value}</span>
    </div>
  );
}

/** A shift's report; times in the given zone. A report with missing parts still shows what it has. */
export default function ShiftReport({ report, zone }: { report: ShiftReportData; zone: string }) {
  const t = useT();
  const r = t.shiftReport;
  const methods = t.methods as Record<string, string>;
  const shift = report?.shift ?? ({} as Partial<ShiftReportData["shift"]>);
  const sales = report?.sales ?? ({} as Partial<ShiftReportData["sales"]>);
  const cash = report?.cash ?? ({} as Partial<ShiftReportData["cash"]>);
  const payments = Array.isArray(report?.payments) ? report.payments : [];
  const refunds = Array.isArray(report?.refunds) ? report.refunds : [];
  const closed = shift.status === "closed";
  const variance = typeof shift.variance_amount === "number" ? shift.variance_amount : 0;
  return (
    <div className="shift-report">
      <Row label={r.shift} value={`№ ${shift.number ?? ""} · ${closed ? r.z : r.x}`} />
      <Row label={r.register} value={shift.register_name ?? ""} />
      <Row label={r.cashier} value={shift.opened_by_name ?? ""} />
      <Row label={r.opened} value={when(shift.opened_at, zone)} />
      {shift.closed_at && <Row label={r.closed} value={when(shift.closed_at, zone)} />}

      <h4>{r.sales}</h4>
      <Row label={r.orders} value={sales.orders ?? 0} />
      <Row label={r.subtotal} value={money(sales.subtotal_amount)} />
      <Row label={r.discounts} value={money(sales.discount_amount)} />
      <Row label={r.service} value={money(sales.service_charge_amount)} />
      <Row label={r.total} value={money(sales.total_amount)} bold />

      <h4>{r.payments}</h4>
      {payments.length === 0 && <p className="hint">{r.noPayments}</p>}
      {payments.map((p, i) => (
        <Row key={`p${i}`} label={`${methods[p.method] ?? p.method} (${p.count})`} value={money(p.amount)} />
      ))}
      {refunds.map((p, i) => (
        <Row key={`r${i}`} label={r.refundLine(methods[p.method] ?? p.method, p.count)} value={"\u2212" + money(p.amount)} />
      ))}

      <h4>{r.cash}</h4>
      <Row label={r.opening} value={money(cash.opening_float_amount)} />
      <Row label={r.cashSales} value={money(cash.cash_sales_amount)} />
      <Row label={r.cashRefunds} value={money(cash.cash_refunds_amount)} />
      <Row label={r.cashIn} value={money(cash.cash_in_amount)} />
      <Row label={r.cashOut} value={money(cash.cash_out_amount)} />
      {(cash.courier_handover_amount ?? 0) > 0 && <Row label={r.courier} value={money(cash.courier_handover_amount)} />}
      <Row label={r.expected} value={money(cash.expected_amount)} bold />

      {closed && shift.counted_cash_amount != null && (
        <>
          <Row label={r.counted} value={money(shift.counted_cash_amount)} />
          <Row
            label={r.variance}
            value={signedMoney(variance)}
            bold
            className={variance === 0 ? "success-text" : "error-text"}
          />
          {shift.close_note && <p>{r.note(shift.close_note)}</p>}
        </>
      )}
    </div>
  );
}
