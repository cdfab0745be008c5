import { apiClient, unwrapApi } from "@/lib/api/client";
import type { NewOrderBody } from "../new-order";

/** Sends a phone order under its idempotency key; the reply is the new order. */
export function postOrder(body: NewOrderBody, key: string): Promise<{ id: string }> {
  return unwrapApi(
    apiClient.POST<{ id: string }>("/api/v1/store/orders", { body, params: { header: { "Idempotency-Key": key } } }),
  );
}
