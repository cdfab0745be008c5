import { useQuery } from "@tanstack/react-query";
import { useT } from "@/lib/i18n";
import { myShiftsQuery } from "../api/my-shifts";
import { PosHeader } from "./PosHeader";
import { SellingScreen } from "./SellingScreen";
import "../pos.css";

/** The till at "/pos": the signed-in cashier's open shift and the selling screen made for it. */
export default function PosPage() {
  const t = useT();
  const shifts = useQuery(myShiftsQuery);
  const shift = shifts.data?.[0] ?? null;
  return (
    <div className="pos">
      <PosHeader />
      {shift ? (
        // A new shift always starts with an empty cart.
        <SellingScreen key={shift.id} shift={shift} />
      ) : shifts.isPending ? (
        <p className="pos-note muted">{t.common.loading}</p>
      ) : (
        <section className="pos-note">
          <h2>{t.pos.openShift}</h2>
          <p className="muted">{t.pos.openShiftHint}</p>
        </section>
      )}
    </div>
  );
}
