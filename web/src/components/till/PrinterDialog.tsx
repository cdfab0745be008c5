import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { RefreshCw } from "lucide-react";
import { toast } from "@/components/ui/toast";
import { ScanRefusedNote } from "@/components/ScanRefusedNote";
import { Button } from "@/components/ui/button";
import { Badge } from "@/components/ui/badge";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { desktop, toDesktopError } from "@/lib/desktop/bridge";
import { printersQuery } from "@/lib/desktop/till-queries";
import type { PrinterSettings } from "@/lib/desktop/types";
import { useT } from "@/lib/i18n";
import { cn } from "@/utils/cn";
import { applyDraft, BROWSER_PRINTER, printerOptions } from "./device-rules";
import { SwitchRow } from "./SwitchRow";

export default function PrinterDialog({ onClose }: { onClose: () => void }) {
  const t = useT();
  const queryClient = useQueryClient();
  const q = useQuery(printersQuery);
  const [draft, setDraft] = useState<PrinterSettings | null>(null);
  const shown = draft ?? q.data?.settings;
  const change = (c: Partial<PrinterSettings>) => setDraft((d) => applyDraft(d, q.data?.settings, c));
  const fail = (e: unknown) => toast.error(toDesktopError(e).message);

  const save = useMutation({
    mutationFn: (settings: PrinterSettings) => desktop.savePrinterSettings(settings),
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: printersQuery.queryKey });
      toast.success(t.printers.saved);
      onClose();
    },
    onError: fail,
  });
  // The test prints with what the dialog shows, so the settings are saved first.
  const test = useMutation({
    mutationFn: async (settings: PrinterSettings) => {
      await desktop.savePrinterSettings(settings);
      await desktop.printTest();
    },
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: printersQuery.queryKey });
      toast.success(t.printers.testSent);
    },
    onError: fail,
  });

  const printers = q.data?.printers ?? [];
  const chosen = shown?.printer ?? null;
  const chosenInfo = printers.find((p) => p.system_name === chosen);
  const stateNames = t.printers.state as Record<string, string>;

  return (
    <Dialog open onOpenChange={(o) => !o && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{t.printers.title}</DialogTitle>
          <DialogDescription>{t.printers.hint}</DialogDescription>
        </DialogHeader>
        <ScanRefusedNote />
        {q.isError && <p className="error-text">{toDesktopError(q.error).message}</p>}
        {!shown ? (
          <p>{t.common.loading}</p>
        ) : (
          <div className="form-stack">
            <div className="field">
              <div className="field-row">
                <label id="printer-choice">{t.printers.printer}</label>
                <Button variant="ghost" size="sm" onClick={() => void q.refetch()} disabled={q.isFetching}>
                  <RefreshCw size={14} aria-hidden className={cn(q.isFetching && "spin")} />
                  {t.printers.refresh}
                </Button>
              </div>
              <Select
                value={chosen ?? BROWSER_PRINTER}
                onValueChange={(v) => change({ printer: v === BROWSER_PRINTER ? null : v })}
              >
                <SelectTrigger aria-labelledby="printer-choice">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {printerOptions(printers, chosen).map((o) => (
                    <SelectItem key={o.value} value={o.value}>
                      {o.value === BROWSER_PRINTER
                        ? t.printers.browserOnly
                        : o.missing
                          ? `${o.value} · ${t.printers.missingShort}`
                          : [
                              o.printer!.name,
                              o.printer!.receipt_like ? t.printers.receiptLike : null,
                              o.printer!.is_default ? t.printers.isDefault : null,
                            ]
                              .filter(Boolean)
                              .join(" · ")}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
              {printers.length === 0 && <p className="hint">{t.printers.none}</p>}
              {chosenInfo && !chosenInfo.receipt_like && <p className="warning-box">{t.printers.notReceiptWarning}</p>}
              {chosenInfo && (
                <p className="hint">
                  <Badge variant="secondary">{stateNames[chosenInfo.state] ?? stateNames.unknown}</Badge>{" "}
                  {chosenInfo.driver ?? ""}
                </p>
              )}
            </div>
            <fieldset className="field">
              <legend>{t.printers.width}</legend>
              <div className="field-row">
                {[58, 80].map((w) => (
                  <label key={w} className="radio">
                    <input
                      type="radio"
                      name="printer-width"
                      checked={shown.width_mm === w}
                      onChange={() => change({ width_mm: w })}
                    />
                    {w}
                    {t.printers.mm}
                  </label>
                ))}
              </div>
            </fieldset>
            <SwitchRow
              label={t.printers.autoPrint}
              hint={t.printers.autoPrintHint}
              checked={shown.auto_print}
              onChange={(v) => change({ auto_print: v })}
            />
            <SwitchRow label={t.printers.cut} checked={shown.cut} onChange={(v) => change({ cut: v })} />
            <SwitchRow
              label={t.printers.drawer}
              hint={t.printers.drawerHint}
              checked={shown.open_drawer}
              onChange={(v) => change({ open_drawer: v })}
            />
          </div>
        )}
        <DialogFooter>
          <Button
            variant="outline"
            disabled={!shown || !shown.printer || test.isPending}
            onClick={() => shown && test.mutate(shown)}
          >
            {t.printers.test}
          </Button>
          <Button disabled={!shown || save.isPending} onClick={() => shown && save.mutate(shown)}>
            {t.common.save}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
