/* Registering a receipt with the fiscal module through the core, from the server's draft. */
import { apiClient, unwrapApi } from "./api/client";
import { desktop, toDesktopError } from "./desktop/bridge";
import type { FiscalReceipt, FiscalSaleInput } from "./desktop/types";
import { currentTexts } from "./i18n";
import type { Receipt } from "./receipt";

export interface FiscalDraftLine {
  name: string;
  barcode?: string | null;
  spic: string;
  package_code: string;
  owner_type?: number | null;
  qty: number;
  line_amount: number;
  discount_amount?: number | null;
  vat_bp?: number | null;
}

export interface FiscalDraftRefund {
  terminal_id: string;
  receipt_seq: number;
  fiscal_time: string;
  fiscal_sign: string;
}

export interface FiscalDraft {
  operation: "sale" | "refund";
  order_id?: string | null;
  return_id?: string | null;
  time: string;
  lines?: FiscalDraftLine[] | null;
  cash_amount?: number | null;
  card_amount?: number | null;
  refund?: FiscalDraftRefund | null;
  missing?: string[] | null;
}

/** "refund:{return_id}" for a return, else "sale:{order_id}". */
export function fiscalDocKey(receipt: Receipt): string {
  return receipt.return_id ? `refund:${receipt.return_id}` : `sale:${receipt.order_id ?? ""}`;
}

/** The draft as the core's sale input; no client_sale_id and no units are ever sent. */
export function fiscalInput(draft: FiscalDraft): FiscalSaleInput {
  return {
    operation: draft.operation,
    order_id: draft.order_id ?? null,
    ...(draft.return_id ? { return_id: draft.return_id } : {}),
    time: draft.time,
    lines: (draft.lines ?? []).map((l) => ({
      name: l.name,
      barcode: l.barcode ? l.barcode : null,
      spic: l.spic,
      package_code: l.package_code,
      owner_type: l.owner_type,
      qty: l.qty,
      line_amount: l.line_amount,
      discount_amount: l.discount_amount,
      vat_bp: l.vat_bp,
    })),
    cash_amount: draft.cash_amount ?? 0,
    card_amount: draft.card_amount ?? 0,
    ...(draft.refund
      ? {
          refund: {
            terminal_id: draft.refund.terminal_id,
            receipt_seq: draft.refund.receipt_seq,
            fiscal_time: draft.refund.fiscal_time,
            fiscal_sign: draft.refund.fiscal_sign,
          },
        }
      : {}),
  };
}

// Values the server must put on every line; the page never makes them up.
const LINE_FIELDS = ["owner_type", "discount_amount", "vat_bp"] as const;

/** Each line of the draft that lacks a fiscal value, named with what it lacks. */
export function incompleteLines(draft: FiscalDraft): string[] {
  return (draft.lines ?? []).flatMap((l) => {
    const absent = LINE_FIELDS.filter((f) => typeof l?.[f] !== "number" || !Number.isFinite(l[f]));
    return absent.length === 0 ? [] : [currentTexts().receipt.fiscalLineLacks(l?.name ?? "", absent.join(", "))];
  });
}

export type FiscalOutcome =
  | { kind: "done"; result: FiscalReceipt | null }
  | { kind: "skipped"; reasons: string };

/** The fiscal module is used only inside the desktop shell and with the module "fiscal". */
export function fiscalInUse(desktopShell: boolean, modules: readonly string[] | undefined): boolean {
  return desktopShell && (modules ?? []).includes("fiscal");
}

export const fiscalQueryKey = (receipt: Receipt) => ["fiscal", receipt.order_id ?? null, receipt.return_id ?? null];

/**
 * Lookup, settings, retry of a stored receipt, else the server's draft and a new
 * registration. Any failure but a skipped draft rejects with a DesktopError.
 */
export async function registerFiscal(receipt: Receipt): Promise<FiscalOutcome> {
  try {
    const docKey = fiscalDocKey(receipt);
    const stored = await desktop.fiscalReceipt(docKey);
    // A result without its QR link cannot be checked by the customer: it is not registered.
    if (stored && stored.status === "registered" && typeof stored.qr_url === "string" && stored.qr_url !== "") {
      return { kind: "done", result: stored };
    }
    const settings = await desktop.fiscalSettings();
    if (!settings.enabled) return { kind: "done", result: null };
    if (stored) return { kind: "done", result: await desktop.fiscalRetry(docKey) };
    const draft = await unwrapApi(
      apiClient.GET<FiscalDraft>("/api/v1/device/fiscal-draft", {
        params: { query: { order_id: receipt.order_id ?? "", return_id: receipt.return_id ?? undefined } },
      }),
    );
    const missing = (draft.missing ?? []).filter((m) => typeof m === "string");
    missing.push(...incompleteLines(draft));
    if (missing.length > 0) return { kind: "skipped", reasons: missing.join("; ") };
    return { kind: "done", result: await desktop.fiscalRegister(fiscalInput(draft)) };
  } catch (e) {
    throw toDesktopError(e);
  }
}
