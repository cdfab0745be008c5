import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Payment } from "@/lib/payment";
import type { Receipt } from "@/lib/receipt";

export interface PayTabBody {
  shift_id: string;
  payments: Payment[];
  discount_amount?: number;
}

export function payTab(orderId: string, body: PayTabBody, idempotencyKey: string): Promise<{ receipt: Receipt }> {
  return unwrapApi(
    apiClient.POST<{ receipt: Receipt }>("/api/v1/store/tabs/{orderId}/pay", {
      body,
      params: { path: { orderId }, header: { "Idempotency-Key": idempotencyKey } },
    }),
  );
}
