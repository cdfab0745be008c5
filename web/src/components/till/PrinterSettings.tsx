import { lazy, Suspense, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Printer } from "lucide-react";
import { Button } from "@/components/ui/button";
import { isDesktopShell } from "@/lib/desktop/bridge";
import { printersQuery } from "@/lib/desktop/till-queries";
import { useT } from "@/lib/i18n";
import { cn } from "@/utils/cn";
import { printerButtonState } from "./device-rules";

const PrinterDialog = lazy(() => import("./PrinterDialog"));

/** The header's receipt-printer button; only inside the desktop shell. */
export function PrinterButton() {
  const t = useT();
  const [open, setOpen] = useState(false);
  const shell = isDesktopShell();
  const q = useQuery({ ...printersQuery, enabled: shell });
  if (!shell) return null;
  const s = printerButtonState(q.data);
  const label = s.label === "notSet" ? t.printers.notSet : s.label === "missing" ? t.printers.missingShort : t.printers.short;
  return (
    <>
      <Button
        variant="outline"
        size="sm"
        className={cn(s.tone === "destructive" && "tone-destructive")}
        title={s.printer ? t.printers.current(s.printer) : t.printers.browserOnly}
        onClick={() => setOpen(true)}
      >
        <Printer size={16} aria-hidden />
        {label}
      </Button>
      {open && (
        <Suspense fallback={null}>
          <PrinterDialog onClose={() => setOpen(false)} />
        </Suspense>
      )}
    </>
  );
}
