import { apiClient, unwrapApi } from "@/lib/api/client";

export function cancelTab(orderId: string, reason: string): Promise<unknown> {
  return unwrapApi(apiClient.POST("/api/v1/store/tabs/{orderId}/cancel", { body: { reason }, params: { path: { orderId } } }));
}
