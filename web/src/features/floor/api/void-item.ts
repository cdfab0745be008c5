import { apiClient, unwrapApi } from "@/lib/api/client";

export function voidTabItem(orderId: string, itemId: string, reason: string): Promise<unknown> {
  return unwrapApi(
    apiClient.POST("/api/v1/store/tabs/{orderId}/items/{itemId}/void", { body: { reason }, params: { path: { orderId, itemId } } }),
  );
}
