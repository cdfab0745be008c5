import { apiClient, unwrapApi } from "@/lib/api/client";

export function serveBatch(orderId: string, batchNo: number): Promise<unknown> {
  return unwrapApi(
    apiClient.POST("/api/v1/store/orders/{orderId}/kitchen", {
      body: { batch_no: batchNo, action: "served" },
      params: { path: { orderId } },
    }),
  );
}
