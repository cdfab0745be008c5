import { useEffect, useState } from "react";
import { Loader2 } from "lucide-react";
import { desktop, isDesktopShell, toDesktopError, updateOverlayVisible, updatePercent } from "./bridge";
import type { UpdateStatus } from "./types";
import { useT } from "../i18n";

const BUSY = new Set(["checking", "syncing", "downloading", "installing", "restarting"]);

/** Full-window notice that this till must be updated; it cannot be dismissed. */
export function UpdateOverlay() {
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  useEffect(() => {
    if (!isDesktopShell()) return;
    let active = true;
    let unlisten: (() => Promise<void>) | null = null;
    desktop.updateStatus().then(
      (s) => {
        if (active) setStatus(s);
      },
      () => undefined,
    );
    desktop
      .onUpdate((s) => {
        if (active) setStatus(s);
      })
      .then(
        (stop) => {
          if (active) unlisten = stop;
          else void stop();
        },
        () => undefined,
      );
    return () => {
      active = false;
      if (unlisten) void unlisten();
    };
  }, []);
  if (!updateOverlayVisible(status)) return null;
  return <UpdateOverlayBody status={status as UpdateStatus} />;
}

function UpdateOverlayBody({ status }: { status: UpdateStatus }) {
  const t = useT();
  const [waiting, setWaiting] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);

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
    <div className="update-overlay" role="alertdialog" aria-modal="true" aria-labelledby="update-title">
      <div className="update-card">
        <h2 id="update-title">{available ? t.update.title(available.version) : t.update.requiredTitle}</h2>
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
            <button className="btn btn-default" autoFocus disabled={disabled} onClick={() => act(desktop.updateInstall)}>
              {disabled && <Loader2 className="spin" size={16} />}
              {status.phase === "failed" ? t.update.retry : t.update.install}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
