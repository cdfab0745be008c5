import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import MoneyInput from "@/components/MoneyInput";
import { ScanRefusedNote } from "@/components/ScanRefusedNote";
import { scanHeldByDialog } from "@/lib/scan-hold";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { useT } from "@/lib/i18n";
import { useBranch, useSession } from "@/lib/session";
import { parseMoney } from "@/utils/money";
import { useScanner } from "@/utils/use-scanner";
import { myShiftsQuery, openShift, tillRegistersQuery } from "../api/till-shifts";
import { branchRegisters, overCashBound } from "../shift-rules";
import { followWithFiscalZ, shiftErrorText } from "./shift-common";

/** Why the open shifts could not be read, shown above the form with a way to read them again. */
export interface ShiftsLoadFailure {
  error: unknown;
  retrying: boolean;
  retry: () => void;
}

export function OpenShiftForm({ loadFailure }: { loadFailure?: ShiftsLoadFailure }) {
  const t = useT();
  const session = useSession();
  const { branchId, setBranchId } = useBranch();
  const queryClient = useQueryClient();
  const registersQ = useQuery(tillRegistersQuery);
  const registers = branchRegisters(registersQ.data, branchId);
  const [picked, setPicked] = useState<string | null>(null);
  const registerId = picked && registers.some((r) => r.id === picked) ? picked : (registers[0]?.id ?? "");
  const [floatText, setFloatText] = useState("0");
  const [error, setError] = useState<string | null>(null);
  const tooLarge = overCashBound(floatText);
  const amount = tooLarge ? null : parseMoney(floatText);
  // No sale without a shift: a scan's digits are taken back out of the float and its Enter opens nothing.
  useScanner(() => void scanHeldByDialog());

  const open = useMutation({
    mutationFn: () => openShift({ register_id: registerId, opening_float_amount: amount ?? 0 }),
    onMutate: () => setError(null),
    onSuccess: () => {
      followWithFiscalZ(session, true);
      void queryClient.invalidateQueries({ queryKey: myShiftsQuery.queryKey });
    },
    onError: (e) => setError(shiftErrorText(e)),
  });

  return (
    <Card className="open-shift">
      {loadFailure && (
        <div role="alert" className="warning-box row gap">
          <span>{shiftErrorText(loadFailure.error)}</span>
          <Button type="button" size="sm" variant="outline" disabled={loadFailure.retrying} onClick={loadFailure.retry}>
            {t.common.retry}
          </Button>
        </div>
      )}
      <form
        className="form-stack"
        onSubmit={(e) => {
          e.preventDefault();
          if (registerId && amount !== null && !open.isPending) open.mutate();
        }}
      >
        <h2>{t.pos.openShift}</h2>
        <p className="hint">{t.pos.openShiftHint}</p>
        {session.branches.length > 1 && (
          <div className="field">
            <label id="open-shift-branch">{t.common.branch}</label>
            <Select value={branchId} onValueChange={setBranchId}>
              <SelectTrigger aria-labelledby="open-shift-branch">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {session.branches.map((b) => (
                  <SelectItem key={b.id} value={b.id}>
                    {b.name}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
        )}
        <div className="field">
          <label id="open-shift-register">{t.pos.register}</label>
          <Select value={registerId} onValueChange={setPicked}>
            <SelectTrigger aria-labelledby="open-shift-register">
              <SelectValue placeholder={t.pos.pickRegister} />
            </SelectTrigger>
            <SelectContent>
              {registers.map((r) => (
                <SelectItem key={r.id} value={r.id}>
                  {r.name}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
        <div className="field">
          <label htmlFor="open-shift-float">{t.pos.openingFloat}</label>
          <MoneyInput id="open-shift-float" data-scanner="amount" value={floatText} onChange={setFloatText} />
          {tooLarge && <p className="error-text">{t.pos.moveMax}</p>}
        </div>
        <ScanRefusedNote />
        {error && <p className="error-text">{error}</p>}
        <Button type="submit" disabled={!registerId || amount === null || open.isPending}>
          {t.pos.openShift}
        </Button>
      </form>
    </Card>
  );
}
