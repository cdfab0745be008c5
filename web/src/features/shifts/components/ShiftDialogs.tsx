import { lazy, Suspense, useRef, useState, useSyncExternalStore } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import MoneyInput from "@/components/MoneyInput";
import { OpenAttempt } from "@/components/Attempt";
import { errorMarks, FieldError } from "@/components/required-fields";
import { ScanRefusedNote } from "@/components/ScanRefusedNote";
import { signedMoney, type ShiftReportData } from "@/components/shift-report-data";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { pageKeeper } from "@/lib/api/idempotency";
import { keyReused, sendOnce } from "@/lib/api/send-once";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { forgetQuestionsOfShift } from "@/lib/owed";
import { keptLines, keptSaleAttempts, keptShift, keptTotal, keptVersion, settleKept, unansweredSale } from "@/lib/unanswered-sale";
import { cn } from "@/utils/cn";
import { formatMoney } from "@/utils/money";
import { closeShift, moveCash, myShiftsQuery, shiftReportQuery } from "../api/till-shifts";
import { closeState, movementAmount, overCashBound } from "../shift-rules";
import { followWithFiscalZ, shiftErrorText } from "./shift-common";

const ShiftReport = lazy(() => import("@/components/ShiftReport"));

function ReportView({ report }: { report: ShiftReportData | undefined }) {
  const t = useT();
  const zone = useSession().tenant.timezone;
  if (!report) return <p>{t.common.loading}</p>;
  return (
    <Suspense fallback={<p>{t.common.loading}</p>}>
      <ShiftReport report={report} zone={zone} />
    </Suspense>
  );
}

export function XReportDialog({ shiftId, onClose }: { shiftId: string; onClose: () => void }) {
  const t = useT();
  const q = useQuery(shiftReportQuery(shiftId));
  const failed = q.isError && !q.isFetching;
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.pos.shiftReport}</DialogTitle>
          <DialogDescription>{t.pos.shiftReportHint}</DialogDescription>
        </DialogHeader>
        <ScanRefusedNote />
        {failed ? (
          <div role="alert" className="form-stack">
            <p className="error-text">{shiftErrorText(q.error)}</p>
            <Button variant="outline" onClick={() => void q.refetch()}>
              {t.common.retry}
            </Button>
          </div>
        ) : (
          <ReportView report={q.data} />
        )}
      </DialogContent>
    </Dialog>
  );
}

export function CashMovementDialog({ shiftId, onClose }: { shiftId: string; onClose: () => void }) {
  const t = useT();
  const queryClient = useQueryClient();
  const [type, setType] = useState<"cash_in" | "cash_out">("cash_out");
  const [amountText, setAmountText] = useState("");
  const [reason, setReason] = useState("");
  const [error, setError] = useState<string | null>(null);
  const amount = movementAmount(amountText, reason);
  const save = useMutation({
    mutationFn: (body: { type: "cash_in" | "cash_out"; amount: number; reason: string }) =>
      // One key for the shift's movements, whatever is typed and in whichever dialog, until one is
      // answered: a repeat after a lost reply never books twice, and a refused movement is sent as a new one.
      sendOnce(`cash:${shiftId}`, body, (key, sent) => moveCash(shiftId, key, sent), (b, t) =>
        `${b.type === "cash_in" ? t.pos.cashIn : t.pos.cashOut} ${formatMoney(b.amount)}, ${b.reason}`),
    onMutate: () => setError(null),
    onSuccess: (report) => {
      queryClient.setQueryData(shiftReportQuery(shiftId).queryKey, report);
      onClose();
    },
    onError: (e) => {
      // Nothing kept under the key was booked: the shift's report is read again, so the X report shows what was.
      if (keyReused(e)) queryClient.fetchQuery({ ...shiftReportQuery(shiftId), staleTime: 0 }).catch(() => undefined);
      setError(shiftErrorText(e));
    },
  });
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.pos.cashMoveTitle}</DialogTitle>
          <DialogDescription>{t.pos.cashMoveHint}</DialogDescription>
        </DialogHeader>
        <ScanRefusedNote />
        <OpenAttempt target={`cash:${shiftId}`} />
        <form
          className="form-stack"
          onSubmit={(e) => {
            e.preventDefault();
            if (amount !== null && !save.isPending) save.mutate({ type, amount, reason });
          }}
        >
          <div className="field-row" role="group">
            <Button variant={type === "cash_in" ? "default" : "outline"} aria-pressed={type === "cash_in"} onClick={() => setType("cash_in")}>
              {t.pos.cashIn}
            </Button>
            <Button variant={type === "cash_out" ? "default" : "outline"} aria-pressed={type === "cash_out"} onClick={() => setType("cash_out")}>
              {t.pos.cashOut}
            </Button>
          </div>
          <div className="field">
            <label htmlFor="cash-move-amount">{t.pos.amount}</label>
            <MoneyInput id="cash-move-amount" data-scanner="amount" value={amountText} onChange={setAmountText} autoFocus />
            {overCashBound(amountText) && <p className="error-text">{t.pos.moveMax}</p>}
          </div>
          <div className="field">
            <label htmlFor="cash-move-reason">{t.common.reason}</label>
            <Input
              id="cash-move-reason"
              value={reason}
              placeholder={t.pos.cashReasonExample}
              onChange={(e) => setReason(e.target.value)}
            />
          </div>
          {error && <p className="error-text">{error}</p>}
          <DialogFooter>
            <Button type="submit" disabled={amount === null || save.isPending}>
              {t.common.save}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

/** The close did not go: a purchase of the shift is still unanswered. */
class KeptUnsent extends Error {}

export function CloseShiftDialog({ shiftId, onClose }: { shiftId: string; onClose: () => void }) {
  const t = useT();
  const session = useSession();
  const queryClient = useQueryClient();
  const q = useQuery({ ...shiftReportQuery(shiftId), refetchOnMount: "always" });
  const [countedText, setCountedText] = useState("");
  const [note, setNote] = useState("");
  const [error, setError] = useState<string | null>(null);
  const refreshing = q.isFetching;
  // After a failed refetch the old report is still cached: it is no ground for a count.
  const expected = q.data && !q.isError ? (q.data.cash?.expected_amount ?? 0) : null;
  const s = closeState({ countedText, note, expected, refreshing, busy: false });
  // The count form's dialog gives way to the Z report's: it must not then hand the focus back to
  // what held it before it opened (the menu's item, gone), away from the report's button.
  const reportShown = useRef(false);
  // A purchase of this shift the till keeps unanswered is said first; the close sends it before it lets
  // go, and closes nothing while its answer is unknown (a sale sent to a closed shift is refused for good).
  useSyncExternalStore(unansweredSale.subscribe, keptVersion);
  const waiting = keptSaleAttempts().filter((k) => keptShift(k.attempt) === shiftId);
  const named = (list: typeof waiting, say: (lines: string, total: string) => string) =>
    list.map(({ attempt: a }) => say(keptLines(a), formatMoney(keptTotal(a)))).join(" ");
  const done = useMutation({
    mutationFn: async (body: { counted_cash_amount: number; note: string }) => {
      const left = await settleKept(shiftId);
      if (left.length > 0) throw new KeptUnsent(named(left, t.keptOwner.closeNotSent));
      return closeShift(shiftId, body);
    },
    onMutate: () => setError(null),
    onSuccess: () => {
      reportShown.current = true;
      // An attempt of the closed shift is not asked about in the next one, nor a purchase paid in it.
      pageKeeper.clear();
      void forgetQuestionsOfShift(shiftId);
      followWithFiscalZ(session, false);
    },
    onError: (e) => setError(e instanceof KeptUnsent ? e.message : shiftErrorText(e)),
  });
  const finish = () => {
    if (done.isSuccess) void queryClient.invalidateQueries({ queryKey: myShiftsQuery.queryKey });
    onClose();
  };
  if (done.isSuccess) {
    return (
      <Dialog open onOpenChange={(o) => !o && finish()}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t.pos.shiftClosed}</DialogTitle>
            <DialogDescription>{t.pos.zReport}</DialogDescription>
          </DialogHeader>
          {/* The count's dialog stands in the same place: its note on a scan is not this report's. */}
          <ScanRefusedNote key="z-report" />
          <ReportView report={done.data} />
          <DialogFooter>
            <Button autoFocus onClick={finish}>
              {t.common.done}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    );
  }
  const canClose = s.canClose && !done.isPending;
  // While the close runs the dialog stays: its outcome (the Z report, the shift gone) must be seen.
  const busy = done.isPending;
  return (
    <Dialog open onOpenChange={(o) => !o && !busy && finish()}>
      <DialogContent
        showClose={!busy}
        onEscapeKeyDown={(e) => busy && e.preventDefault()}
        onInteractOutside={(e) => busy && e.preventDefault()}
        onCloseAutoFocus={(e) => reportShown.current && e.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>{t.pos.closeShift}</DialogTitle>
          <DialogDescription>{t.pos.countHint}</DialogDescription>
        </DialogHeader>
        <ScanRefusedNote />
        {waiting.length > 0 && (
          <p className="warning-box" role="status">
            {named(waiting, t.keptOwner.closeWaits)}
          </p>
        )}
        <form
          className="form-stack"
          onSubmit={(e) => {
            e.preventDefault();
            if (canClose && s.counted !== null) done.mutate({ counted_cash_amount: s.counted, note });
          }}
          onKeyDown={(e) => {
            // The button is off, so Enter submits nothing: on a count that differs it leads to the note its message asks for.
            if (e.key === "Enter" && s.noteMissing) {
              e.preventDefault();
              document.getElementById("close-note")?.focus();
            }
          }}
        >
          {q.isPending || refreshing ? (
            <p>{t.pos.computing}</p>
          ) : q.isError ? (
            <p className="error-text">{t.pos.reportFailed}</p>
          ) : (
            <p>
              {t.pos.expectedInTill} <strong>{formatMoney(expected ?? 0)}</strong>
            </p>
          )}
          <div className="field">
            <label htmlFor="close-counted">{t.pos.counted}</label>
            <MoneyInput id="close-counted" data-scanner="amount" value={countedText} onChange={setCountedText} autoFocus />
            {s.tooLarge && <p className="error-text">{t.pos.countMax}</p>}
          </div>
          {s.showDifference && (
            <p className={cn(s.difference === 0 ? "success-text" : "error-text")}>
              {s.difference === 0 ? t.pos.noDiff : t.pos.diff(signedMoney(s.difference))}
            </p>
          )}
          <div className="field">
            <label htmlFor="close-note">{s.noteRequired ? t.pos.noteDiff : t.common.note}</label>
            <Input
              id="close-note"
              value={note}
              {...errorMarks("close-note-error", s.noteMissing ? t.pos.noteNeeded : null)}
              onChange={(e) => setNote(e.target.value)}
            />
            <FieldError id="close-note-error" text={s.noteMissing ? t.pos.noteNeeded : null} />
          </div>
          {error && <p className="error-text">{error}</p>}
          <DialogFooter>
            <Button type="submit" disabled={!canClose}>
              {t.pos.closeShift}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
