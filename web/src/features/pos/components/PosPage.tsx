import { lazy, Suspense, useState, type ReactNode } from "react";
import { TillHeader } from "@/components/till/TillHeader";
import { useSession } from "@/lib/session";
import type { OpenShift } from "../api/my-shifts";
import { PickupButton } from "./PickupButton";
import { SellingScreen } from "./SellingScreen";
import "../pos.css";

const PickupDialog = lazy(() => import("./PickupDialog"));
const CourierCashDialog = lazy(() => import("./CourierCashDialog"));

/** The online till of one open shift, which the shift gate hands over with its menu for the header. */
export default function PosPage({
  shift,
  shiftMenu,
}: {
  shift: OpenShift;
  shiftMenu?: (onCourierCash?: () => void) => ReactNode;
}) {
  const session = useSession();
  const [dialog, setDialog] = useState<"pickup" | "courier" | null>(null);
  // Without the shift's branch in the session, neither pickup nor courier cash is offered.
  const branch = (session.branches ?? []).find((b) => b.id === shift.branch_id);
  const close = () => setDialog(null);
  return (
    <div className="pos">
      <TillHeader
        actions={
          <>
            {branch?.pickup_enabled === true && <PickupButton branchId={shift.branch_id} onOpen={() => setDialog("pickup")} />}
            {shiftMenu?.(branch ? () => setDialog("courier") : undefined)}
          </>
        }
      />
      {/* A new shift always starts with an empty cart. */}
      <SellingScreen key={shift.id} shift={shift} />
      <Suspense fallback={null}>
        {dialog === "pickup" && <PickupDialog shift={shift} onClose={close} />}
        {dialog === "courier" && <CourierCashDialog shift={shift} onClose={close} />}
      </Suspense>
    </div>
  );
}
