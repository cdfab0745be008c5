import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Loader2, MapPin, Phone, RefreshCw } from "lucide-react";
import { LazyAccountMenu } from "@/components/LazyAccountMenu";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { postJobAction, refreshOrderViews, type JobActionBody } from "@/components/order-ui/api";
import { jobStatusName } from "@/components/order-ui/order-rules";
import { isApiError } from "@/lib/api/errors";
import { toast } from "@/components/ui/toast";
import { useOneAction } from "@/lib/one-action";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { formatTime } from "@/utils/dates";
import { mapHref, telHref } from "@/utils/links";
import { formatMoney } from "@/utils/money";
import { formatPhone } from "@/utils/phone";
import { useScanner } from "@/utils/use-scanner";
import { activeJobsQuery, deliveredJobsQuery } from "../api/jobs";
import { todayFigures, type DeliveryJob } from "../courier-rules";
import "../courier.css";

/** A scan or a run of keys that means nothing on this screen: taking it is all there is to do. */
function ignoreCode(): void {}

/** The courier's phone screen: today's figures and the jobs to accept, pick up and deliver. */
export default function CourierApp() {
  const t = useT();
  const session = useSession();
  const active = useQuery(activeJobsQuery);
  const delivered = useQuery(deliveredJobsQuery);
  const figures = todayFigures(delivered.data ?? [], Date.now(), session.tenant.timezone);
  const list = active.data ?? [];
  // A code means nothing here: a scan is taken back out of the field it reached, and keys that reached
  // no field, however slowly typed, never press with their Enter the button that holds the focus
  // (the cash dialog's "yes, taken").
  useScanner(ignoreCode, { onMissed: ignoreCode });
  return (
    <div className="courier">
      <header className="courier-header row gap">
        <div className="courier-who">
          <div className="strong">{session.tenant?.name ?? ""}</div>
          <div className="small muted">{session.user?.display_name ?? ""}</div>
        </div>
        <Button
          variant="ghost"
          size="icon"
          aria-label={t.courier.refresh}
          onClick={() => {
            void active.refetch();
            void delivered.refetch();
          }}
        >
          <RefreshCw size={18} className={active.isFetching ? "spin" : undefined} aria-hidden />
        </Button>
        <LazyAccountMenu />
      </header>
      <div className="courier-figures">
        <Card className="courier-figure">
          <div className="small muted">{t.courier.deliveredToday}</div>
          <div className="big strong">{t.courier.deliveredValue(figures.count)}</div>
        </Card>
        <Card className="courier-figure">
          <div className="small muted">{t.courier.cashToday}</div>
          <div className="big strong">{formatMoney(figures.cash)}</div>
          <div className="small muted">{t.courier.cashHint}</div>
        </Card>
      </div>
      <h2 className="courier-title">{t.courier.active}</h2>
      {active.isError && (
        <p className="error-text" role="alert">
          {isApiError(active.error) ? active.error.message : t.courier.loadFailed}
        </p>
      )}
      {active.isSuccess && list.length === 0 && <p className="muted">{t.courier.none}</p>}
      <div className="stack">
        {list.map((job) => (
          <JobCard key={job.id} job={job} zone={session.tenant.timezone} />
        ))}
      </div>
    </div>
  );
}

function JobCard({ job, zone }: { job: DeliveryJob; zone: string }) {
  const t = useT();
  const qc = useQueryClient();
  const [dialog, setDialog] = useState<"cash" | "failed" | null>(null);
  const [reason, setReason] = useState("");
  // A refused action re-reads too: the job may have been cancelled or given to another courier meanwhile.
  const act = useOneAction({
    run: (body: JobActionBody) => postJobAction(job.id, body),
    reread: () => refreshOrderViews(qc, job.order_id),
    onSuccess: () => {
      setDialog(null);
      setReason("");
    },
    tell: toast.error,
  });
  const busy = act.busy;
  const cod = Number.isSafeInteger(job.cod_amount) ? (job.cod_amount as number) : 0;
  const tel = telHref(job.customer_phone);
  const map = mapHref(job.delivery_address);
  const at = job.scheduled_for ? Date.parse(job.scheduled_for) : NaN;
  return (
    <Card className="courier-job stack" aria-label={`№ ${job.order_number ?? ""}`}>
      <div className="row gap courier-job-top">
        <span className="strong">№ {job.order_number ?? ""}</span>
        <Badge variant={job.status === "picked_up" ? "default" : "secondary"}>{jobStatusName(t.orders, job.status)}</Badge>
      </div>
      <div>{job.customer_name || t.courier.customer}</div>
      {tel && (
        <a className="row gap" href={tel} target="_blank" rel="noopener noreferrer">
          <Phone size={14} aria-hidden /> {formatPhone(job.customer_phone)}
        </a>
      )}
      {map && (
        <a className="row gap" href={map} target="_blank" rel="noopener noreferrer">
          <MapPin size={14} aria-hidden /> {job.delivery_address}
        </a>
      )}
      {job.note && <div className="small muted">{job.note}</div>}
      {Number.isFinite(at) && <div className="small">{t.courier.at(formatTime(at, zone))}</div>}
      <div className="row gap courier-cod">
        <span className="small muted">{t.courier.cod}</span>
        <span className="strong">{formatMoney(cod)}</span>
      </div>
      {job.status === "failed" && <p className="warning-box">{t.courier.failedNote(job.failure_reason ?? "")}</p>}
      <div className="row gap">
        {job.status === "assigned" && (
          <>
            <Button disabled={busy} onClick={() => act.act({ action: "accept" })}>
              {t.courier.accept}
            </Button>
            <Button variant="outline" disabled={busy} onClick={() => act.act({ action: "reject" })}>
              {t.courier.reject}
            </Button>
          </>
        )}
        {job.status === "accepted" && (
          <Button disabled={busy} onClick={() => act.act({ action: "picked_up" })}>
            {t.courier.pickedUp}
          </Button>
        )}
        {job.status === "picked_up" && (
          <>
            <Button disabled={busy} onClick={() => setDialog("cash")}>
              {t.courier.delivered}
            </Button>
            <Button variant="outline" disabled={busy} onClick={() => setDialog("failed")}>
              {t.courier.cantDeliver}
            </Button>
          </>
        )}
      </div>
      <Dialog open={dialog === "cash"} onOpenChange={(o) => !o && !busy && setDialog(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t.courier.cashQ}</DialogTitle>
            <DialogDescription>{t.courier.cashHintLong}</DialogDescription>
          </DialogHeader>
          <div className="courier-cash-amount">{formatMoney(cod)}</div>
          <Button disabled={busy} onClick={() => act.act({ action: "delivered" })}>
            {busy && <Loader2 size={16} className="spin" aria-hidden />}
            {t.courier.yesCash}
          </Button>
        </DialogContent>
      </Dialog>
      <Dialog open={dialog === "failed"} onOpenChange={(o) => !o && !busy && setDialog(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t.courier.whatHappened}</DialogTitle>
          </DialogHeader>
          <Input
            autoFocus
            aria-label={t.courier.whatHappened}
            placeholder={t.courier.failExample}
            value={reason}
            onChange={(e) => setReason(e.target.value)}
          />
          <Button
            variant="destructive"
            disabled={busy || reason.trim() === ""}
            onClick={() => act.act({ action: "failed", reason: reason.trim() })}
          >
            {t.courier.confirm}
          </Button>
        </DialogContent>
      </Dialog>
    </Card>
  );
}
