import { Fragment, lazy, Suspense, useEffect, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { TillHeader } from "@/components/till/TillHeader";
import { useT } from "@/lib/i18n";
import { useBranch } from "@/lib/session";
import { tillShift } from "@/lib/unanswered-sale";
import { myShiftsQuery, type OpenShift } from "../api/till-shifts";
import { pickShift } from "../shift-rules";

// The form only when there is no shift, the menu once there is one: each is loaded when first shown.
const OpenShiftForm = lazy(() => import("./OpenShiftForm").then((m) => ({ default: m.OpenShiftForm })));
const ShiftMenu = lazy(() => import("./ShiftMenu").then((m) => ({ default: m.ShiftMenu })));

/**
 * Finds the user's open shift for the chosen branch and hands it, with its menu,
 * to the selling screen; without one it offers to open a shift.
 */
export function ShiftGate({
  children,
  waiting,
}: {
  children: (shift: OpenShift, shiftMenu: (onCourierCash?: () => void) => ReactNode) => ReactNode;
  /** What the till keeps for the cashier (a refused purchase, a receipt owed): told above the form that opens a shift. */
  waiting?: ReactNode;
}) {
  const t = useT();
  const { branchId } = useBranch();
  const q = useQuery(myShiftsQuery);
  const open = q.isPending ? undefined : (pickShift(q.data, branchId)?.id ?? null);
  // A purchase kept with no owner known (an earlier version's) is this cashier's if it names their open shift.
  useEffect(() => void (open !== undefined && tillShift(open)), [open]);
  if (q.isPending) return <p className="centered-text">{t.common.loading}</p>;
  // A failed refetch keeps the shift the till already knows, and with it the cart on its
  // screen; only a list that never loaded leaves the till without one.
  const shift = pickShift(q.data, branchId);
  if (!shift) {
    const failed = q.isError && q.data === undefined;
    return (
      <div className="screen">
        <TillHeader />
        <div className="screen-body">
          {waiting}
          <Suspense fallback={<p className="centered-text">{t.common.loading}</p>}>
            <OpenShiftForm
              loadFailure={failed ? { error: q.error, retrying: q.isFetching, retry: () => void q.refetch() } : undefined}
            />
          </Suspense>
        </div>
      </div>
    );
  }
  // A new shift always starts a fresh selling screen.
  // The selling screen owns the courier cash dialog; the menu only offers it.
  const menu = (onCourierCash?: () => void) => (
    <Suspense fallback={null}>
      <ShiftMenu shift={shift} onCourierCash={onCourierCash} />
    </Suspense>
  );
  return <Fragment key={shift.id}>{children(shift, menu)}</Fragment>;
}
