import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetPairedCache } from "../desktop/bridge";
import { setOnline } from "../desktop/online";
import { installFakeShell } from "../desktop/__tests__/fake-shell";
import { registerFiscal } from "../fiscal";

const paired = {
  app_version: "0.2.2", schema_version: 6, paired: true, grant: null, grant_error: null,
  journal: { pending: 0, sending: 0, synced: 0, conflict: 0, oldest_unsynced_ms: null },
  device: { device_id: "d-1" }, signed_in: true, sync: null, online: true, last_base_url: null, update: null,
};
const registered = { doc_key: "sale:o-1", status: "registered", qr_url: "https://ofd/x", terminal_id: "UZ1" };
const failed = { doc_key: "sale:o-1", status: "failed", qr_url: null, error: "timeout" };
const enabled = { enabled: true, base_url: "http://127.0.0.1:3449", factory_id: null, terminal_id: null };
const draft = (missing: string[] = []) => ({
  operation: "sale", order_id: "o-1", time: "2026-03-05 14:30:00",
  lines: [{ name: "Non", barcode: null, spic: "10101001001000000", package_code: "1", owner_type: 0, qty: 1000, line_amount: 500_000, discount_amount: 0, vat_bp: 1200 }],
  cash_amount: 500_000, card_amount: 0, missing,
});
const reply = (status: number, body: unknown) => ({ status, content_type: "application/json", body: JSON.stringify(body) });
const receipt = { id: "rc-1", order_id: "o-1", return_id: null };

beforeEach(() => {
  resetPairedCache();
  setOnline(true);
});
afterEach(() => vi.unstubAllGlobals());

describe("fiscal registration of a receipt", () => {
  it.each<[string, Record<string, (a: unknown) => unknown>, unknown, string[]]>([
    ["a registered receipt ends the run at once", { fiscal_receipt: () => registered }, { kind: "done", result: registered }, ["fiscal_receipt"]],
    [
      "a stored result marked registered without its QR link is retried like any unregistered one",
      { fiscal_receipt: () => ({ ...registered, qr_url: "" }), fiscal_settings_get: () => enabled, fiscal_retry: () => registered },
      { kind: "done", result: registered },
      ["fiscal_receipt", "fiscal_settings_get", "fiscal_retry"],
    ],
    [
      "a module switched off ends it with no result",
      { fiscal_receipt: () => failed, fiscal_settings_get: () => ({ ...enabled, enabled: false }) },
      { kind: "done", result: null },
      ["fiscal_receipt", "fiscal_settings_get"],
    ],
    [
      "a stored receipt that did not go through is retried, not registered anew",
      { fiscal_receipt: () => failed, fiscal_settings_get: () => enabled, fiscal_retry: () => registered },
      { kind: "done", result: registered },
      ["fiscal_receipt", "fiscal_settings_get", "fiscal_retry"],
    ],
    [
      "a draft that lacks something is skipped with its reasons",
      { fiscal_receipt: () => null, fiscal_settings_get: () => enabled, api_fetch: () => reply(200, draft(["MXIK kodi yo'q", "QQS yo'q"])) },
      { kind: "skipped", reasons: "MXIK kodi yo'q; QQS yo'q" },
      ["fiscal_receipt", "fiscal_settings_get", "api_fetch"],
    ],
    [
      "otherwise the draft is registered",
      { fiscal_receipt: () => null, fiscal_settings_get: () => enabled, api_fetch: () => reply(200, draft()), fiscal_register: () => registered },
      { kind: "done", result: registered },
      ["fiscal_receipt", "fiscal_settings_get", "api_fetch", "fiscal_register"],
    ],
  ])("%s", async (_name, answers, want, order) => {
    const shell = installFakeShell({ desktop_status: () => paired, ...answers });
    await expect(registerFiscal(receipt)).resolves.toEqual(want);
    expect(shell.calls.map((c) => c.cmd).filter((c) => c !== "desktop_status")).toEqual(order);
    const draftCall = shell.calls.find((c) => c.cmd === "api_fetch");
    if (draftCall) expect((draftCall.args as { path: string }).path).toBe("/api/v1/device/fiscal-draft?order_id=o-1");
  });

  // The page fills in no fiscal value of its own: a line the server left incomplete is not registered.
  it.each<[string, Record<string, unknown>, string]>([
    ["no VAT", { vat_bp: undefined }, "Non: qoralamada vat_bp yo'q"],
    ["a null owner type", { owner_type: null }, "Non: qoralamada owner_type yo'q"],
    ["no discount", { discount_amount: undefined }, "Non: qoralamada discount_amount yo'q"],
    ["a VAT as text and no owner type", { vat_bp: "1200", owner_type: undefined }, "Non: qoralamada owner_type, vat_bp yo'q"],
  ])("a draft line with %s is skipped with its reason", async (_name, change, reasons) => {
    const body = draft();
    body.lines = [{ ...body.lines[0], ...change } as (typeof body.lines)[0]];
    const shell = installFakeShell({ desktop_status: () => paired, fiscal_receipt: () => null, fiscal_settings_get: () => enabled, api_fetch: () => reply(200, body) });
    await expect(registerFiscal(receipt)).resolves.toEqual({ kind: "skipped", reasons });
    expect(shell.calls.some((c) => c.cmd === "fiscal_register")).toBe(false);
  });

  it("a stored result registered without its QR link whose retry fails offers the retry", async () => {
    installFakeShell({
      desktop_status: () => paired,
      fiscal_receipt: () => ({ ...registered, qr_url: null }),
      fiscal_settings_get: () => enabled,
      fiscal_retry: () => Promise.reject({ code: "fiscal_unavailable", message: "Fiskal modul javob bermadi" }),
    });
    await expect(registerFiscal(receipt)).rejects.toMatchObject({ name: "DesktopError", code: "fiscal_unavailable" });
  });

  it.each<[string, Record<string, (a: unknown) => unknown>, string, string]>([
    [
      "the module refuses the receipt",
      { fiscal_receipt: () => null, fiscal_settings_get: () => enabled, api_fetch: () => reply(200, draft()), fiscal_register: () => Promise.reject({ code: "fiscal_error", message: "Modul xatosi" }) },
      "fiscal_error",
      "Modul xatosi",
    ],
    [
      "the server has no draft",
      { fiscal_receipt: () => null, fiscal_settings_get: () => enabled, api_fetch: () => reply(404, { error: { code: "not_found", message: "Buyurtma topilmadi" } }) },
      "not_found",
      "Buyurtma topilmadi",
    ],
    ["the core cannot be reached", { fiscal_receipt: () => Promise.reject("boom") }, "desktop_error", "Zaviv ilovasida kutilmagan xato: boom"],
  ])("%s: a DesktopError", async (_name, answers, code, message) => {
    installFakeShell({ desktop_status: () => paired, ...answers });
    await expect(registerFiscal(receipt)).rejects.toMatchObject({ name: "DesktopError", code, message });
  });

  it("a refund is looked up under its return and its draft asked with both ids", async () => {
    const shell = installFakeShell({
      desktop_status: () => paired,
      fiscal_receipt: () => null,
      fiscal_settings_get: () => enabled,
      api_fetch: () => reply(200, { ...draft(), operation: "refund", return_id: "r-9" }),
      fiscal_register: () => registered,
    });
    await registerFiscal({ id: "rc-2", order_id: "o-1", return_id: "r-9" });
    expect(shell.calls[0]).toEqual({ cmd: "fiscal_receipt", args: { doc_key: "refund:r-9" } });
    const call = shell.calls.find((c) => c.cmd === "api_fetch")?.args as { path: string };
    expect(call.path).toBe("/api/v1/device/fiscal-draft?order_id=o-1&return_id=r-9");
    const input = shell.calls.find((c) => c.cmd === "fiscal_register")?.args as { input: { return_id: string } };
    expect(input.input.return_id).toBe("r-9");
  });
});
