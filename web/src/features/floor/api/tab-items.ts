import { apiClient, unwrapApi } from "@/lib/api/client";
import type { TabOrder } from "../types";

export interface TabItemsBody {
  items: { variant_id: string; qty: number; modifier_ids: string[]; note?: string }[];
}

export function addTabItems(orderId: string, body: TabItemsBody, idempotencyKey: string): Promise<TabOrder> {
  return unwrapApi(
    apiClient.POST<TabOrder>("/api/v1/store/tabs/{orderId}/items", {
      body,
      params: { path: { orderId }, header: { "Idempotency-Key": idempotencyKey } },
    }),
  );
}
