import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { ScanRefusedNote } from "@/components/ScanRefusedNote";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { desktop, grantRemainingMs, toDesktopError } from "@/lib/desktop/bridge";
import { desktopStatusQuery, journalQuery } from "@/lib/desktop/till-queries";
import type { DesktopStatus } from "@/lib/desktop/types";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { cn } from "@/utils/cn";
import { formatDateTime } from "@/utils/dates";
import { formatMoney } from "@/utils/money";
import { grantLine, leaseText } from "./journal-rules";

export default function JournalDialog({ status, onClose }: { status: DesktopStatus | undefined; onClose: () => void }) {
  const t = useT();
  const zone = useSession().tenant.timezone;
  const queryClient = useQueryClient();
  const list = useQuery(journalQuery);
  const sync = useMutation({
    mutationFn: () => desktop.syncNow(),
    onSettled: () => {
      void queryClient.invalidateQueries({ queryKey: desktopStatusQuery.queryKey });
      void queryClient.invalidateQueries({ queryKey: journalQuery.queryKey });
    },
  });
  const j = t.pos.journal;
  const left = status ? grantRemainingMs(status) : null;
  const counts = status?.journal;
  const statusName = j.status as Record<string, string>;
  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent className="dialog-wide">
        <DialogHeader>
          <DialogTitle>{j.title}</DialogTitle>
        </DialogHeader>
        <ScanRefusedNote />
        {status && (
          <p>
            <strong>
              {grantLine(status, zone, t)}
              {left !== null ? ` · ${t.desktop.leaseLeft(leaseText(left, t))}` : ""}
            </strong>
          </p>
        )}
        <div className="field-row">
          <span>
            {status?.sync?.last_success_ms != null
              ? t.desktop.lastSync(formatDateTime(status.sync.last_success_ms, zone))
              : t.desktop.neverSynced}
            {status?.sync?.last_error ? ` · ${status.sync.last_error}` : ""}
          </span>
          <Button size="sm" variant="outline" disabled={sync.isPending} onClick={() => sync.mutate()}>
            {sync.isPending && <Loader2 size={14} className="spin" aria-hidden />}
            {sync.isPending ? t.desktop.syncing : t.desktop.syncNow}
          </Button>
        </div>
        {counts && (
          <p>
            {j.unsentLabel} <strong>{counts.pending + counts.sending}</strong>
            {" · "}
            {j.conflictLabel} <strong className={cn(counts.conflict > 0 && "error-text")}>{counts.conflict}</strong>
            {" · "}
            {j.syncedLabel} <strong>{counts.synced}</strong>
            {counts.oldest_unsynced_ms != null && ` · ${j.oldest} ${formatDateTime(counts.oldest_unsynced_ms, zone)}`}
          </p>
        )}
        {list.isPending ? (
          <p>{t.common.loading}</p>
        ) : list.isError ? (
          <p className="error-text">{toDesktopError(list.error).message}</p>
        ) : list.data.length === 0 ? (
          <p>{j.empty}</p>
        ) : (
          <ul className="plain-list journal-list">
            {list.data.map((e) => (
              <li key={e.client_sale_id}>
                <div className="field-row">
                  <span>#{e.device_seq}</span>
                  <span>{formatDateTime(e.sold_at_ms, zone)}</span>
                  <span>{formatMoney(e.total_amount)}</span>
                  <span className={cn(e.status === "conflict" && "error-text")}>
                    {statusName[e.status] ?? e.status}
                    {e.server_order_number ? ` · №${e.server_order_number}` : ""}
                  </span>
                </div>
                {e.status === "conflict" ? (
                  <p className="hint error-text">{e.conflict_message || e.conflict_code}</p>
                ) : e.last_error ? (
                  <p className="hint">{j.lastError(e.last_error)}</p>
                ) : null}
              </li>
            ))}
          </ul>
        )}
      </DialogContent>
    </Dialog>
  );
}
