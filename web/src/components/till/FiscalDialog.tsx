import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { toast } from "@/components/ui/toast";
import { ScanRefusedNote } from "@/components/ScanRefusedNote";
import { Button } from "@/components/ui/button";
import { Badge } from "@/components/ui/badge";
import { Input } from "@/components/ui/input";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { desktop, toDesktopError } from "@/lib/desktop/bridge";
import { fiscalFailedQuery, fiscalStatusQuery } from "@/lib/desktop/till-queries";
import type { FiscalSettings, FiscalStatus } from "@/lib/desktop/types";
import { useT } from "@/lib/i18n";
import { cn } from "@/utils/cn";
import { formatMoney } from "@/utils/money";
import { applyDraft } from "./device-rules";
import { SwitchRow } from "./SwitchRow";

interface Drive {
  FactoryID?: string;
  ReaderName?: string | null;
}
interface DriveInfo {
  TerminalID?: string;
  AppletVersion?: string;
  Locked?: boolean;
}

export default function FiscalDialog({ onClose }: { onClose: () => void }) {
  const t = useT();
  const queryClient = useQueryClient();
  const statusQ = useQuery(fiscalStatusQuery);
  const failedQ = useQuery(fiscalFailedQuery);
  const [draft, setDraft] = useState<FiscalSettings | null>(null);
  const status: FiscalStatus | undefined = statusQ.data;
  const shown = draft ?? status?.settings;
  const change = (c: Partial<FiscalSettings>) => setDraft((d) => applyDraft(d, status?.settings, c));
  const refreshBoth = () => {
    void queryClient.invalidateQueries({ queryKey: fiscalStatusQuery.queryKey });
    void queryClient.invalidateQueries({ queryKey: fiscalFailedQuery.queryKey });
  };
  const fail = (e: unknown) => toast.error(toDesktopError(e).message);

  const save = useMutation({
    mutationFn: (settings: FiscalSettings) => desktop.saveFiscalSettings(settings),
    onSuccess: () => {
      toast.success(t.fiscal.saved);
      setDraft(null);
      refreshBoth();
    },
    onError: fail,
  });
  const retry = useMutation({
    mutationFn: (docKey: string) => desktop.fiscalRetry(docKey),
    onSuccess: () => {
      toast.success(t.fiscal.retried);
      refreshBoth();
    },
    onError: fail,
  });

  const drives = (Array.isArray(status?.drives) ? status.drives : []) as Drive[];
  const driveIds = drives.map((d) => String(d.FactoryID ?? ""));
  const info = (status?.info ?? null) as DriveInfo | null;
  const memory = (status?.memory ?? null) as { ReceiptSeq?: string | number } | null;
  const failed = failedQ.data ?? [];

  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.fiscal.title}</DialogTitle>
          <DialogDescription>{t.fiscal.hint}</DialogDescription>
        </DialogHeader>
        <ScanRefusedNote />
        <div className="field-row">
          {status ? (
            <span>
              <span className={cn("dot", status.service_online ? "dot-ok" : "dot-bad")} aria-hidden />{" "}
              {status.service_online ? t.fiscal.serviceOn : t.fiscal.serviceOff}
            </span>
          ) : (
            <span>{t.common.loading}</span>
          )}
          <Button variant="ghost" size="sm" onClick={refreshBoth} disabled={statusQ.isFetching}>
            {statusQ.isFetching && <Loader2 size={14} className="spin" aria-hidden />}
            {t.fiscal.check}
          </Button>
        </div>
        {status?.error && <p className="error-text">{status.error}</p>}
        {status && status.ofd_level === "critical" && <p className="error-box">{t.fiscal.ofdCritical}</p>}
        {status && status.ofd_level === "warning" && <p className="warning-box">{t.fiscal.ofdWarning}</p>}
        {shown && (
          <div className="form-stack">
            <div className="field">
              <label id="fiscal-drive">{t.fiscal.module}</label>
              <Select
                value={shown.factory_id ?? ""}
                onValueChange={(v) => change({ factory_id: v, terminal_id: null })}
              >
                <SelectTrigger aria-labelledby="fiscal-drive">
                  <SelectValue placeholder={t.fiscal.pickModule} />
                </SelectTrigger>
                <SelectContent>
                  {drives.map((d, i) => (
                    <SelectItem key={`${driveIds[i]}-${i}`} value={driveIds[i] || `#${i}`}>
                      {driveIds[i]}
                      {d.ReaderName ? ` · ${d.ReaderName}` : ""}
                    </SelectItem>
                  ))}
                  {shown.factory_id && !driveIds.includes(shown.factory_id) && (
                    <SelectItem value={shown.factory_id}>{shown.factory_id}</SelectItem>
                  )}
                </SelectContent>
              </Select>
              {info && (
                <p className="hint">
                  {t.fiscal.terminal}: {info.TerminalID ?? ""} · {t.fiscal.applet} {info.AppletVersion ?? ""}
                  {memory ? ` · ${t.fiscal.lastSeq(String(memory.ReceiptSeq ?? ""))}` : ""}
                  {info.Locked ? (
                    <>
                      {" "}
                      <Badge variant="destructive">{t.fiscal.locked}</Badge>
                    </>
                  ) : null}
                </p>
              )}
            </div>
            <div className="field">
              <label htmlFor="fiscal-address">{t.fiscal.address}</label>
              <Input
                id="fiscal-address"
                value={shown.base_url}
                onChange={(e) => change({ base_url: e.target.value })}
              />
            </div>
            <SwitchRow
              label={t.fiscal.enable}
              hint={t.fiscal.enableHint}
              checked={shown.enabled}
              onChange={(v) => change({ enabled: v })}
            />
          </div>
        )}
        {failed.length > 0 && (
          <div className="form-stack">
            <h3>{t.fiscal.failedTitle(failed.length)}</h3>
            <ul className="plain-list">
              {failed.map((r) => (
                <li key={r.doc_key} className="field-row">
                  <span>
                    {r.operation === "refund" ? t.fiscal.refund : t.fiscal.sale} · {formatMoney(r.total_amount)}
                    {r.error && <span className="hint error-text">{r.error}</span>}
                  </span>
                  <Button size="sm" variant="outline" disabled={retry.isPending} onClick={() => retry.mutate(r.doc_key)}>
                    {t.common.retry}
                  </Button>
                </li>
              ))}
            </ul>
          </div>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t.common.close}
          </Button>
          <Button disabled={!draft || save.isPending} onClick={() => draft && save.mutate(draft)}>
            {t.common.save}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
