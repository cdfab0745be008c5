import { apiClient, unwrapApi } from "@/lib/api/client";

export function moveTab(orderId: string, tableId: string): Promise<unknown> {
  return unwrapApi(apiClient.POST("/api/v1/store/tabs/{orderId}/move", { body: { table_id: tableId }, params: { path: { orderId } } }));
}
