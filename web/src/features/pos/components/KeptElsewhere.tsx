/*
 * Away from the till's screen (the sales list, the back office, the floor), a purchase the till keeps is
 * still completed, and what it came to is told there: the cashier need not go back to the till to learn
 * that a loaf handed over was refused, or to see a receipt the shop booked.
 */
import { useEffect } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useSession } from "@/lib/session";
import { useTillCashier } from "@/lib/till-cashier";
import { startCompleter } from "../purchase-completer";
import KeptPurchases from "./KeptPurchases";

export default function KeptElsewhere() {
  const qc = useQueryClient();
  const modules = useSession().modules;
  useTillCashier();
  useEffect(() => startCompleter(qc, modules), [qc, modules]);
  return (
    <div className="kept-elsewhere" style={{ position: "fixed", insetInline: "1rem", bottom: "1rem", zIndex: 40, display: "grid", gap: "0.5rem" }}>
      <KeptPurchases />
    </div>
  );
}
