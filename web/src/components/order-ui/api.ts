/* The server calls every order view shares: order and job actions, the branch's couriers, the refresh after an action. */
import { queryOptions, type QueryClient } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import { isOrderView, type QueueOrder } from "./order-rules";

export interface Courier {
  id: string;
  display_name: string;
  phone?: string | null;
  balance_amount: number;
}

export const couriersKey = (branchId: string) => ["couriers", branchId] as const;

export const couriersQuery = (branchId: string) =>
  queryOptions({
    queryKey: couriersKey(branchId),
    queryFn: () =>
      unwrapApi(
        apiClient.GET<Courier[]>("/api/v1/store/delivery/couriers", { params: { query: { branch_id: branchId } } }),
      ),
  });

export type OrderActionBody = { action: "confirm" | "start_preparing" | "mark_ready" } | { action: "cancel"; reason: string };

export function postOrderAction(orderId: string, body: OrderActionBody): Promise<QueueOrder> {
  return unwrapApi(
    apiClient.POST<QueueOrder>("/api/v1/store/orders/{orderId}/actions", { params: { path: { orderId } }, body }),
  );
}

export type JobActionBody =
  | { action: "assign"; courier_user_id: string }
  | { action: "redispatch" | "accept" | "reject" | "picked_up" | "delivered" }
  | { action: "failed"; reason: string };

export function postJobAction(jobId: string, body: JobActionBody): Promise<unknown> {
  return unwrapApi(
    apiClient.POST<unknown>("/api/v1/store/delivery/jobs/{jobId}/actions", { params: { path: { jobId } }, body }),
  );
}

/** Marks every list of orders and jobs stale, and the order itself when known. */
export function refreshOrderViews(qc: QueryClient, orderId?: string | null): Promise<void> {
  return qc.invalidateQueries({ predicate: (q) => isOrderView(q.queryKey, orderId) });
}
