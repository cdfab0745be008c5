import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { TabOrder } from "../types";
import { floorKeys } from "./keys";

/** The tab, polled so that the kitchen's progress shows up. */
export const orderQuery = (orderId: string) =>
  queryOptions({
    queryKey: floorKeys.order(orderId),
    queryFn: () => unwrapApi(apiClient.GET<TabOrder>("/api/v1/store/orders/{orderId}", { params: { path: { orderId } } })),
    refetchInterval: 8_000,
  });
