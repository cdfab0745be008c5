import type { ReactNode } from "react";
import { TillHeader } from "@/components/till/TillHeader";
import type { OpenShift } from "../api/my-shifts";
import { SellingScreen } from "./SellingScreen";
import "../pos.css";

/** The online till of one open shift, which the shift gate hands over with its menu for the header. */
export default function PosPage({ shift, shiftMenu }: { shift: OpenShift; shiftMenu?: ReactNode }) {
  return (
    <div className="pos">
      <TillHeader actions={shiftMenu} />
      {/* A new shift always starts with an empty cart. */}
      <SellingScreen key={shift.id} shift={shift} />
    </div>
  );
}
