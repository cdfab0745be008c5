import { apiClient, unwrapApi } from "@/lib/api/client";
import type { TabOrder } from "../types";

export function sendTabToKitchen(orderId: string): Promise<TabOrder> {
  return unwrapApi(apiClient.POST<TabOrder>("/api/v1/store/tabs/{orderId}/send", { params: { path: { orderId } } }));
}
