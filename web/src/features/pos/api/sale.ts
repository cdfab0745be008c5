import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Receipt } from "@/lib/receipt";
import type { SaleBody } from "../sale-rules";

export interface SaleReply {
  receipt: Receipt;
}

/** Sends one sale; the key stays the same while the same body is sent again. */
export function postSale(body: SaleBody, idempotencyKey: string): Promise<SaleReply> {
  return unwrapApi(
    apiClient.POST<SaleReply>("/api/v1/store/pos/sales", {
      body,
      params: { header: { "Idempotency-Key": idempotencyKey } },
    }),
  );
}
