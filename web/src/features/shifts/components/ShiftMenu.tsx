import { lazy, Suspense, useState } from "react";
import { ChevronDown } from "lucide-react";
import { Button } from "@/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { useT } from "@/lib/i18n";
import { usePermission, useSession } from "@/lib/session";
import type { OpenShift } from "../api/till-shifts";

const XReportDialog = lazy(() => import("./ShiftDialogs").then((m) => ({ default: m.XReportDialog })));
const CashMovementDialog = lazy(() => import("./ShiftDialogs").then((m) => ({ default: m.CashMovementDialog })));
const CloseShiftDialog = lazy(() => import("./ShiftDialogs").then((m) => ({ default: m.CloseShiftDialog })));

type ShiftDialog = "report" | "cash" | "close" | null;

/** The selling screen's shift button and its menu, by permission. */
export function ShiftMenu({ shift, onCourierCash }: { shift: OpenShift; onCourierCash?: () => void }) {
  const t = useT();
  const can = usePermission();
  const session = useSession();
  const [dialog, setDialog] = useState<ShiftDialog>(null);
  const branch = session.branches.find((b) => b.id === shift.branch_id);
  const close = () => setDialog(null);
  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="sm">
            {t.pos.shiftNo(shift.number)}
            <ChevronDown size={14} aria-hidden />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuItem onSelect={() => setDialog("report")}>{t.pos.xReport}</DropdownMenuItem>
          {can("pos.cash.move") && <DropdownMenuItem onSelect={() => setDialog("cash")}>{t.pos.cashMove}</DropdownMenuItem>}
          {onCourierCash && can("settlements.receive") && branch?.delivery_enabled && (
            <DropdownMenuItem onSelect={onCourierCash}>{t.pos.courierCash}</DropdownMenuItem>
          )}
          {can("pos.shift.close") && (
            <>
              <DropdownMenuSeparator />
              <DropdownMenuItem onSelect={() => setDialog("close")}>{t.pos.closeShift}</DropdownMenuItem>
            </>
          )}
        </DropdownMenuContent>
      </DropdownMenu>
      <Suspense fallback={null}>
        {dialog === "report" && <XReportDialog shiftId={shift.id} onClose={close} />}
        {dialog === "cash" && <CashMovementDialog shiftId={shift.id} onClose={close} />}
        {dialog === "close" && <CloseShiftDialog shiftId={shift.id} onClose={close} />}
      </Suspense>
    </>
  );
}
