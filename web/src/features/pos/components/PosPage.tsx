import type { ReactNode } from "react";
import { TillHeader } from "@/components/till/TillHeader";
import { useT } from "@/lib/i18n";

export interface PosShift {
  id: string;
  branch_id: string;
  number: number | string;
}

/** The online selling screen of one open shift; the shift menu goes into its header. */
export default function PosPage({ shift, shiftMenu }: { shift: PosShift; shiftMenu?: ReactNode }) {
  const t = useT();
  return (
    <div className="screen" data-shift={shift.id}>
      <TillHeader actions={shiftMenu} />
      <div className="screen-body">
        <h2 className="screen-title">{t.pos.cart}</h2>
      </div>
    </div>
  );
}
