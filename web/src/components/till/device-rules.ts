import type { FiscalStatus, PrinterInfo, PrintersResult } from "@/lib/desktop/types";

export type Tone = "destructive" | "warning" | null;

/** The printer button: which label, whether it warns, and the name its tooltip carries. */
export function printerButtonState(result: PrintersResult | undefined): {
  label: "notSet" | "missing" | "short";
  tone: Tone;
  printer: string | null;
} {
  const printer = result?.settings?.printer ?? null;
  if (printer === null || printer === "") return { label: "notSet", tone: null, printer: null };
  const known = (result?.printers ?? []).some((p) => p.system_name === printer);
  return known ? { label: "short", tone: null, printer } : { label: "missing", tone: "destructive", printer };
}

/** The fiscal button's label and colour; no status yet reads as switched off. */
export function fiscalButtonState(status: FiscalStatus | undefined): { label: "off" | "short" | "offlineShort"; tone: Tone } {
  if (!status || status.settings?.enabled !== true) return { label: "off", tone: null };
  const online = status.service_online === true;
  const label = online ? "short" : "offlineShort";
  if (!online || status.ofd_level === "critical" || (status.failed ?? 0) > 0) return { label, tone: "destructive" };
  if (status.ofd_level === "warning") return { label, tone: "warning" };
  return { label, tone: null };
}

export const BROWSER_PRINTER = "__browser__";

export interface PrinterOption {
  value: string;
  printer: PrinterInfo | null;
  missing: boolean;
}

/** Options of the printer select: the browser first, the system's printers, then a stored one that vanished. */
export function printerOptions(printers: PrinterInfo[], chosen: string | null): PrinterOption[] {
  const out: PrinterOption[] = [{ value: BROWSER_PRINTER, printer: null, missing: false }];
  for (const p of printers) out.push({ value: p.system_name, printer: p, missing: false });
  if (chosen && !printers.some((p) => p.system_name === chosen)) out.push({ value: chosen, printer: null, missing: true });
  return out;
}

/** A draft begins as a copy of what was loaded; later changes apply to it. */
export function applyDraft<T extends object>(draft: T | null, loaded: T | undefined, change: Partial<T>): T | null {
  const base = draft ?? loaded;
  if (!base) return null;
  return { ...base, ...change };
}
