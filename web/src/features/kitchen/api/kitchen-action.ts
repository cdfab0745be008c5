import { apiClient, unwrapApi } from "@/lib/api/client";

export function kitchenAction(orderId: string, batchNo: number, action: "start" | "ready"): Promise<unknown> {
  return unwrapApi(
    apiClient.POST("/api/v1/store/orders/{orderId}/kitchen", { body: { batch_no: batchNo, action }, params: { path: { orderId } } }),
  );
}
