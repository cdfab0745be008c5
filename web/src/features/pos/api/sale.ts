import { apiClient, unwrapApi } from "@/lib/api/client";
import type { RequestOwner } from "@/lib/desktop/bridge";
import type { Receipt } from "@/lib/receipt";
import type { SaleBody } from "../sale-rules";

export interface SaleReply {
  receipt: Receipt;
}

/**
 * Sends one purchase; the key stays the same while the same body is sent again. With its `owner` (the
 * cashier who confirmed it) it leaves the till only under that cashier's session.
 */
export function postSale(body: SaleBody, idempotencyKey: string, owner?: RequestOwner): Promise<SaleReply> {
  return unwrapApi(
    apiClient.POST<SaleReply>("/api/v1/store/pos/sales", {
      body,
      params: { header: { "Idempotency-Key": idempotencyKey } },
      purchase: owner ? { owner } : {},
    }),
  );
}
