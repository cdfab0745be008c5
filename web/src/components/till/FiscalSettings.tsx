import { lazy, Suspense, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Receipt } from "lucide-react";
import { Button } from "@/components/ui/button";
import { isDesktopShell } from "@/lib/desktop/bridge";
import { fiscalStatusQuery } from "@/lib/desktop/till-queries";
import { fiscalInUse } from "@/lib/fiscal";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { cn } from "@/utils/cn";
import { fiscalButtonState } from "./device-rules";

const FiscalDialog = lazy(() => import("./FiscalDialog"));

/** The online header's fiscal-module button; only while the fiscal module is in use. */
export function FiscalButton() {
  const session = useSession();
  return fiscalInUse(isDesktopShell(), session.modules) ? <FiscalButtonShown /> : null;
}

function FiscalButtonShown() {
  const t = useT();
  const [open, setOpen] = useState(false);
  const q = useQuery(fiscalStatusQuery);
  const s = fiscalButtonState(q.data);
  const label = s.label === "off" ? t.fiscal.off : s.label === "short" ? t.fiscal.short : t.fiscal.offlineShort;
  return (
    <>
      <Button
        variant="outline"
        size="sm"
        className={cn(s.tone && `tone-${s.tone}`)}
        data-tone={s.tone ?? undefined}
        onClick={() => setOpen(true)}
      >
        <Receipt size={16} aria-hidden />
        {label}
      </Button>
      {open && (
        <Suspense fallback={null}>
          <FiscalDialog onClose={() => setOpen(false)} />
        </Suspense>
      )}
    </>
  );
}
