import { useEffect, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "@/components/ui/toast";
import { Loader2, MonitorSmartphone, ShieldAlert } from "lucide-react";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardDescription, CardTitle } from "@/components/ui/card";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { errorText } from "@/lib/errors";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { formatServerTime as when } from "@/utils/dates";
import { formatMoney } from "@/utils/money";
import {
  conflictsQuery, devicesQuery, registersQuery, tillKeys, useAckIntegrity, usePairingCode, useRevokeDevice, type PairingCode,
} from "../api/tills";
import { duplicateCount, missingCount, mmss, needsAttention, pairedDevice, remainingSeconds, seqList, type Device } from "../tills";

/** The computers paired with the chosen branch's registers, their integrity findings and refused offline sales. */
export function ComputerTills({ branchId }: { branchId: string }) {
  const t = useT();
  const session = useSession();
  const zone = session.tenant.timezone;
  const registersQ = useQuery(registersQuery(branchId));
  const devicesQ = useQuery(devicesQuery);
  const conflictsQ = useQuery(conflictsQuery);
  const pairing = usePairingCode();
  const revoke = useRevokeDevice();
  const ack = useAckIntegrity();
  const [code, setCode] = useState<PairingCode | null>(null);
  const [asking, setAsking] = useState<Device | null>(null);
  const devices = devicesQ.data ?? [];
  const revokedCount = devices.filter((d) => d.status === "revoked").length;
  const attention = devices.filter(needsAttention);
  const conflicts = conflictsQ.data ?? [];

  function pair(registerId: string) {
    pairing.mutate(registerId, {
      onSuccess: setCode,
      onError: (err) => toast.error(errorText(err, t.devices.codeFailed)),
    });
  }

  function confirmRevoke() {
    const d = asking;
    setAsking(null);
    if (!d) return;
    revoke.mutate(d.id, {
      onSuccess: () => toast.success(t.devices.revoked),
      onError: (err) => toast.error(errorText(err, t.devices.revokeFailed)),
    });
  }

  return (
    <Card>
      <CardTitle>
        <span className="row gap">
          <MonitorSmartphone size={18} aria-hidden />
          {t.devices.title}
        </span>
      </CardTitle>
      <CardDescription>{t.devices.desc}</CardDescription>
      {registersQ.isPending && branchId !== "" ? (
        <p className="muted">{t.common.loading}</p>
      ) : (
        <ul className="settings-list" aria-label={t.devices.title}>
          {(registersQ.data ?? []).map((r) => {
            const d = pairedDevice(r, devices);
            const seen = d ? when(d.last_seen_at, zone) : "";
            const running = pairing.isPending && pairing.variables === r.id;
            return (
              <li key={r.id}>
                <div>
                  <div className="strong">{r.name}</div>
                  <div className="muted small">
                    {d ? `${d.name} · ${seen ? t.devices.lastSeen(seen) : t.devices.neverSeen}` : t.devices.notPaired}
                  </div>
                </div>
                {d ? (
                  <Button size="sm" variant="outline" disabled={revoke.isPending} onClick={() => setAsking(d)}>
                    {t.devices.revoke}
                  </Button>
                ) : (
                  <Button size="sm" disabled={!r.is_active || pairing.isPending} onClick={() => pair(r.id)}>
                    {running && <Loader2 size={14} className="spin" aria-hidden />}
                    {t.devices.pair}
                  </Button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {revokedCount > 0 && <p className="muted small">{t.devices.revokedCount(revokedCount)}</p>}
      {attention.map((d) => {
        const missing = missingCount(d);
        const dups = duplicateCount(d);
        const alertAt = when(d.integrity_alert_at, zone);
        return (
          <div key={d.id} className="integrity" role="group" aria-label={t.devices.integrityTitle(d.name)}>
            <p className="integrity-title">
              <ShieldAlert size={16} aria-hidden />
              {t.devices.integrityTitle(d.name)}
            </p>
            {missing > 0 && <p className="small">{t.devices.missingSales(seqList(d), missing)}</p>}
            {dups > 0 && <p className="small">{t.devices.duplicateSeq(dups)}</p>}
            {d.integrity_alert && alertAt && (
              <div className="row gap">
                <p className="small">{t.devices.alert(d.integrity_alert, alertAt)}</p>
                <Button
                  size="sm"
                  variant="outline"
                  disabled={ack.isPending}
                  onClick={() =>
                    ack.mutate(d.id, {
                      onSuccess: () => toast.success(t.devices.acked),
                      onError: (err) => toast.error(errorText(err, t.common.error)),
                    })
                  }
                >
                  {t.devices.ack}
                </Button>
              </div>
            )}
            <p className="muted small">{t.devices.integrityHint}</p>
          </div>
        );
      })}
      {conflicts.length > 0 && (
        <div className="stack">
          <p className="strong">{t.desktop.conflictsTitle}</p>
          <p className="muted small">{t.desktop.conflictsHint}</p>
          <ul className="settings-list">
            {conflicts.map((c) => (
              <li key={c.id}>
                <span className="small">
                  {when(c.sold_at, zone)} · {c.device_name} · #{c.device_seq}
                </span>
                <span className="small">
                  {formatMoney(Number.isSafeInteger(c.total_amount) ? c.total_amount : 0)} · {c.conflict_message}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}
      {asking && (
        <ConfirmDialog
          title={t.devices.revoke}
          question={t.devices.confirmRevoke(asking.name)}
          confirmLabel={t.devices.revoke}
          cancelLabel={t.common.cancel}
          onConfirm={confirmRevoke}
          onCancel={() => setAsking(null)}
        />
      )}
      {code && <PairingDialog code={code} onClose={() => setCode(null)} />}
    </Card>
  );
}

function PairingDialog({ code, onClose }: { code: PairingCode; onClose: () => void }) {
  const t = useT();
  const qc = useQueryClient();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(id);
  }, []);
  const left = remainingSeconds(code.expires_at, now);
  // A computer paired while the code was shown appears once the dialog is gone.
  const close = () => {
    void qc.invalidateQueries({ queryKey: tillKeys.devices });
    onClose();
  };
  return (
    <Dialog open onOpenChange={(o) => !o && close()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.devices.code}</DialogTitle>
          <DialogDescription>{t.devices.codeHint}</DialogDescription>
        </DialogHeader>
        {left > 0 ? (
          <>
            <p className="pairing-code" data-testid="pairing-code">{code.code}</p>
            <p className="row gap center">
              {t.devices.validFor} <Badge variant="outline">{mmss(left)}</Badge>
            </p>
          </>
        ) : (
          <>
            <p className="pairing-code" data-testid="pairing-code">————</p>
            <p className="error-text">{t.devices.expired}</p>
          </>
        )}
        <DialogFooter>
          <Button onClick={close}>{t.common.close}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
