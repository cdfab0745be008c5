import { useQuery } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { Button } from "./ui/button";
import { useT } from "@/lib/i18n";
import { isDesktopShell } from "@/lib/desktop/bridge";
import { fiscalInUse, fiscalQueryKey, registerFiscal, type FiscalOutcome } from "@/lib/fiscal";
import { forgetRegistration } from "@/lib/owed";
import type { Receipt } from "@/lib/receipt";
import "./selling.css";

export { fiscalInUse, registerFiscal, fiscalDocKey, fiscalInput } from "@/lib/fiscal";

/**
 * The registration of one receipt, kept per document for the life of the page:
 * never retried by itself, never stale. A failed one has no data, and a query without
 * data is fetched again by every observer that mounts: the receipt drawn after the
 * automatic print's registration failed would have registered a second time.
 */
export function useFiscal(receipt: Receipt | null, modules: readonly string[] | undefined) {
  const enabled = receipt !== null && fiscalInUse(isDesktopShell(), modules);
  return useQuery<FiscalOutcome>({
    queryKey: receipt ? fiscalQueryKey(receipt) : ["fiscal", null, null],
    // A registration that went through on "Qayta urinish" is owed no more: a start would try it again.
    queryFn: async () => {
      const outcome = await registerFiscal(receipt as Receipt);
      const r = receipt as Receipt;
      if (r.order_id) await forgetRegistration({ order_id: r.order_id, ...(r.return_id ? { return_id: r.return_id } : {}) });
      return outcome;
    },
    enabled,
    retry: false,
    staleTime: Infinity,
    gcTime: Infinity,
    refetchOnMount: false,
    retryOnMount: false,
    refetchOnReconnect: false,
  });
}

export type FiscalState = ReturnType<typeof useFiscal>;

/** The fiscal result to print with, once there is one. */
export function fiscalResultOf(state: FiscalState) {
  return state.data?.kind === "done" ? state.data.result : null;
}

/** Shown under the on-screen receipt while the registration runs, and when it did not go through. */
export default function FiscalNotice({ state }: { state: FiscalState }) {
  const t = useT();
  if (state.fetchStatus === "fetching") {
    return (
      <p className="fiscal-notice" role="status">
        <Loader2 size={16} className="spin" aria-hidden /> {t.receipt.fiscalPending}
      </p>
    );
  }
  if (state.data?.kind === "skipped") return <p className="fiscal-notice">{t.receipt.fiscalSkipped(state.data.reasons)}</p>;
  if (state.isError) {
    return (
      <div className="fiscal-notice" role="alert">
        <span>{t.receipt.fiscalFailed(state.error instanceof Error ? state.error.message : String(state.error))}</span>
        <Button size="sm" variant="outline" onClick={() => void state.refetch()}>
          {t.receipt.fiscalRetry}
        </Button>
      </div>
    );
  }
  return null;
}
