import { useEffect, useRef, useState } from "react";
import { Loader2 } from "lucide-react";
import { Dialog, DialogContent, DialogTitle } from "@/components/ui/dialog";
import { desktop, toDesktopError, updatePercent } from "@/lib/desktop/bridge";
import type { UpdateStatus } from "@/lib/desktop/types";
import { useT } from "@/lib/i18n";

const BUSY = new Set(["checking", "syncing", "downloading", "installing", "restarting"]);
const stay = (e: Event) => e.preventDefault();

/**
 * The till cannot be used until it is updated: a modal alert dialog that keeps
 * the keyboard inside it, with no way to close it but the update itself.
 */
export function UpdateDialog({ status }: { status: UpdateStatus }) {
  const t = useT();
  const [waiting, setWaiting] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const main = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let active = true;
    const poll = () =>
      desktop.status().then(
        (s) => {
          if (active) setWaiting(s.journal.pending + s.journal.sending);
        },
        () => undefined,
      );
    void poll();
    const timer = setInterval(poll, 5000);
    return () => {
      active = false;
      clearInterval(timer);
    };
  }, []);

  const busy = BUSY.has(status.phase);
  const percent = updatePercent(status);
  const bar = percent ?? (status.phase === "downloading" ? 15 : 100);
  const available = status.available;
  const disabled = running || busy;

  async function act(run: () => Promise<unknown>) {
    setError(null);
    setRunning(true);
    try {
      await run();
    } catch (e) {
      setError(toDesktopError(e).message);
    } finally {
      setRunning(false);
    }
  }

  const errorLine = error ?? (status.phase === "failed" ? status.error : null);
  return (
    <Dialog open>
      <DialogContent
        role="alertdialog"
        className="update-card"
        overlayClassName="update-backdrop"
        showClose={false}
        onEscapeKeyDown={stay}
        onPointerDownOutside={stay}
        onInteractOutside={stay}
        onOpenAutoFocus={(e) => {
          if (main.current && !main.current.disabled) {
            e.preventDefault();
            main.current.focus();
          }
        }}
      >
        <DialogTitle asChild>
          <h2>{available ? t.update.title(available.version) : t.update.requiredTitle}</h2>
        </DialogTitle>
        <p className="muted">{t.update.current(status.current_version)}</p>
        <p>{available ? t.update.mandatory : t.update.requiredHint}</p>
        {!status.enabled && <p className="warning-box">{t.update.disabled}</p>}
        {available?.notes ? (
          <details open>
            <summary>{t.update.notes}</summary>
            <pre className="update-notes">{available.notes}</pre>
          </details>
        ) : null}
        {waiting > 0 && <p>{t.update.pending(waiting)}</p>}
        {busy && (
          <div className="update-progress">
            <span>
              <Loader2 className="spin" size={16} /> {t.update.phase[status.phase]}
              {percent != null ? ` ${percent}%` : ""}
            </span>
            <div className="bar">
              <div className="bar-fill" style={{ width: `${bar}%` }} />
            </div>
          </div>
        )}
        {errorLine && <p className="error-text">{errorLine}</p>}
        <div className="row gap end">
          {available?.download_page && (
            <button className="btn btn-outline" disabled={disabled} onClick={() => act(desktop.openDownloadPage)}>
              {t.update.downloadPage}
            </button>
          )}
          {!available && (
            <button className="btn btn-outline" disabled={disabled} onClick={() => act(desktop.updateCheck)}>
              {t.update.check}
            </button>
          )}
          {available && status.enabled && (
            <button ref={main} className="btn btn-default" disabled={disabled} onClick={() => act(desktop.updateInstall)}>
              {disabled && <Loader2 className="spin" size={16} />}
              {status.phase === "failed" ? t.update.retry : t.update.install}
            </button>
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}
