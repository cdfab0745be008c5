import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Receipt } from "@/lib/receipt";
import type { ReturnBody } from "../rules";
import type { Order } from "../types";

export interface ReturnReply {
  order: Order;
  receipt: Receipt;
}

export function createReturn(orderId: string, body: ReturnBody, idempotencyKey: string): Promise<ReturnReply> {
  return unwrapApi(
    apiClient.POST<ReturnReply>("/api/v1/store/orders/{orderId}/returns", {
      params: { path: { orderId }, header: { "Idempotency-Key": idempotencyKey } },
      body,
    }),
  );
}
