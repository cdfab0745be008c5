import { Fragment, type ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { TillHeader } from "@/components/till/TillHeader";
import { useT } from "@/lib/i18n";
import { useBranch } from "@/lib/session";
import { myShiftsQuery, type OpenShift } from "../api/till-shifts";
import { pickShift } from "../shift-rules";
import { OpenShiftForm } from "./OpenShiftForm";
import { ShiftMenu } from "./ShiftMenu";

/**
 * Finds the user's open shift for the chosen branch and hands it, with its menu,
 * to the selling screen; without one it offers to open a shift.
 */
export function ShiftGate({ children }: { children: (shift: OpenShift, shiftMenu: ReactNode) => ReactNode }) {
  const t = useT();
  const { branchId } = useBranch();
  const q = useQuery(myShiftsQuery);
  if (q.isPending) return <p className="centered-text">{t.common.loading}</p>;
  const shift = q.isError ? null : pickShift(q.data, branchId);
  if (!shift) {
    return (
      <div className="screen">
        <TillHeader />
        <div className="screen-body">
          <OpenShiftForm />
        </div>
      </div>
    );
  }
  // A new shift always starts a fresh selling screen.
  return <Fragment key={shift.id}>{children(shift, <ShiftMenu shift={shift} />)}</Fragment>;
}
