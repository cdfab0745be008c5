import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Order } from "../types";

export const orderKey = (orderId: string) => ["order", orderId] as const;

export function fetchOrder(orderId: string): Promise<Order> {
  return unwrapApi(apiClient.GET<Order>("/api/v1/store/orders/{orderId}", { params: { path: { orderId } } }));
}

export const orderQuery = (orderId: string) =>
  queryOptions({ queryKey: orderKey(orderId), queryFn: () => fetchOrder(orderId) });
