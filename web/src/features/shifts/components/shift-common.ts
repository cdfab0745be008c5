import { toast } from "@/components/ui/toast";
import { isApiError } from "@/lib/api/errors";
import { desktop, isDesktopShell, toDesktopError } from "@/lib/desktop/bridge";
import { fiscalInUse } from "@/lib/fiscal";
import type { SessionRecord } from "@/lib/session";
import { currentTexts } from "@/lib/i18n";

/**
 * The fiscal module's Z report follows the shift: opened with it, closed with it.
 * The shift stands whatever the module says; a failure is only a warning.
 */
export function followWithFiscalZ(session: SessionRecord, open: boolean): void {
  if (!fiscalInUse(isDesktopShell(), session.modules)) return;
  desktop.fiscalZ(open).catch((e: unknown) => {
    toast.warning(toDesktopError(e).message);
  });
}

export function shiftErrorText(e: unknown): string {
  return isApiError(e) ? e.message : currentTexts().common.error;
}
