import { lazy, Suspense, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { AlertTriangle, BookText } from "lucide-react";
import { Button } from "@/components/ui/button";
import { isDesktopShell, journalState, toDesktopError } from "@/lib/desktop/bridge";
import { desktopStatusQuery } from "@/lib/desktop/till-queries";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { cn } from "@/utils/cn";
import { grantLine } from "./journal-rules";

const JournalDialog = lazy(() => import("./JournalDialog"));

/** The header's mark of the sales journal; only inside the desktop shell. */
export function JournalIndicator() {
  return isDesktopShell() ? <JournalIndicatorShown /> : null;
}

function JournalIndicatorShown() {
  const t = useT();
  const session = useSession();
  const [open, setOpen] = useState(false);
  const q = useQuery(desktopStatusQuery);
  let body;
  if (q.isError) {
    body = (
      <Button variant="outline" size="sm" className="tone-warning" title={toDesktopError(q.error).message} onClick={() => setOpen(true)}>
        <AlertTriangle size={16} aria-hidden />
        {t.pos.journal.error}
      </Button>
    );
  } else {
    const status = q.data;
    const state = status ? journalState(status.journal) : "ok";
    const label =
      status && state === "conflict"
        ? t.pos.journal.conflicts(status.journal.conflict)
        : status && state === "pending"
          ? t.pos.journal.unsent(status.journal.pending + status.journal.sending)
          : t.pos.journal.label;
    body = (
      <Button
        variant="outline"
        size="sm"
        className={cn(state === "conflict" && "tone-destructive", state === "pending" && "tone-warning")}
        title={status ? grantLine(status, session.tenant.timezone, t) : undefined}
        onClick={() => setOpen(true)}
      >
        <BookText size={16} aria-hidden />
        {label}
      </Button>
    );
  }
  return (
    <>
      {body}
      {open && (
        <Suspense fallback={null}>
          <JournalDialog status={q.data} onClose={() => setOpen(false)} />
        </Suspense>
      )}
    </>
  );
}
