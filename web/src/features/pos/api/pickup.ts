import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Payment } from "@/lib/payment";
import type { Receipt } from "@/lib/receipt";

export interface PickupOrder {
  id: string;
  number: number | string;
  status: string;
  customer_name?: string | null;
  customer_phone?: string | null;
  item_count?: number;
  total_amount?: number;
  scheduled_for?: string | null;
}

/** The branch's pickup orders of the given statuses ("ready" for the badge, "confirmed,ready" in the dialog). */
export const pickupQueueQuery = (branchId: string, statuses: string) =>
  queryOptions({
    queryKey: ["pickup-ready", branchId, statuses] as const,
    queryFn: () =>
      unwrapApi(
        apiClient.GET<PickupOrder[]>("/api/v1/store/queue", {
          params: { query: { branch_id: branchId, statuses, fulfillment_type: "pickup", limit: 50 } },
        }),
      ),
    refetchInterval: 15_000,
  });

export interface HandoverReply {
  receipt: Receipt;
  order: { id: string };
}

export function postHandover(orderId: string, body: { shift_id: string; payments: Payment[] }, key: string) {
  return unwrapApi(
    apiClient.POST<HandoverReply>("/api/v1/store/orders/{orderId}/handover", {
      params: { path: { orderId }, header: { "Idempotency-Key": key } },
      body,
    }),
  );
}
