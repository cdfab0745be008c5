import { describe, expect, it } from "vitest";
import type { FiscalStatus, PrinterInfo, PrintersResult } from "@/lib/desktop/types";
import { applyDraft, fiscalButtonState, printerButtonState, printerOptions } from "../device-rules";

const printer = (system_name: string, over: Partial<PrinterInfo> = {}): PrinterInfo => ({
  system_name, name: system_name.toUpperCase(), driver: null, is_default: false, state: "idle", receipt_like: true, ...over,
});
const settings = { printer: null as string | null, width_mm: 80, cut: true, open_drawer: false, auto_print: false };
const result = (chosen: string | null, printers: PrinterInfo[]): PrintersResult => ({
  printers, settings: { ...settings, printer: chosen },
});

function fiscal(over: Partial<FiscalStatus> & { enabled?: boolean }): FiscalStatus {
  const { enabled = true, ...rest } = over;
  return {
    settings: { enabled, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: null },
    service_online: true, drives: [], info: null, memory: null, ofd_level: "none", failed: 0, pending_server: 0,
    error: null, ...rest,
  };
}

describe("the printer button", () => {
  it.each([
    ["nothing loaded yet", undefined, "notSet", null],
    ["the browser's print dialog", result(null, [printer("xp58")]), "notSet", null],
    ["a printer the system lists", result("xp58", [printer("xp58")]), "short", null],
    ["a printer removed from the system", result("gone", [printer("xp58")]), "missing", "destructive"],
    ["a stored printer and no printers at all", result("xp58", []), "missing", "destructive"],
  ] as const)("%s", (_n, r, label, tone) => {
    expect(printerButtonState(r)).toMatchObject({ label, tone });
  });

  it("offers the browser first, the system's printers in order, then a vanished stored one", () => {
    const opts = printerOptions([printer("a"), printer("b")], "gone");
    expect(opts.map((o) => [o.value, o.missing])).toEqual([
      ["__browser__", false], ["a", false], ["b", false], ["gone", true],
    ]);
    expect(printerOptions([printer("a")], "a")).toHaveLength(2);
  });
});

describe("the fiscal button", () => {
  it.each([
    ["no status yet", undefined, "off", null],
    ["switched off, service down", fiscal({ enabled: false, service_online: false, failed: 3 }), "off", null],
    ["on and healthy", fiscal({}), "short", null],
    ["on, OFD warning", fiscal({ ofd_level: "warning" }), "short", "warning"],
    ["on, OFD warning and one failed receipt", fiscal({ ofd_level: "warning", failed: 1 }), "short", "destructive"],
    ["on, OFD critical", fiscal({ ofd_level: "critical" }), "short", "destructive"],
    ["on, service down", fiscal({ service_online: false }), "offlineShort", "destructive"],
  ] as const)("%s", (_n, s, label, tone) => {
    expect(fiscalButtonState(s)).toEqual({ label, tone });
  });
});

describe("a settings draft", () => {
  it("copies the loaded settings at the first change and keeps later changes", () => {
    const first = applyDraft(null, settings, { width_mm: 58 });
    expect(first).toEqual({ ...settings, width_mm: 58 });
    expect(applyDraft(first, { ...settings, cut: false }, { auto_print: true })).toEqual({
      ...settings, width_mm: 58, auto_print: true,
    });
    expect(applyDraft(null, undefined, { cut: false })).toBeNull();
  });
});
