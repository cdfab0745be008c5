import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { QueueOrder } from "@/components/order-ui/order-rules";

export type QueueView = "active" | "done";

const STATUSES: Record<QueueView, string> = { active: "placed,confirmed,ready", done: "completed,cancelled" };

/** The branch's orders of one tab of the board, polled while the board is shown. */
export const queueQuery = (branchId: string, view: QueueView) =>
  queryOptions({
    queryKey: ["queue", branchId, view] as const,
    queryFn: () =>
      unwrapApi(
        apiClient.GET<QueueOrder[]>("/api/v1/store/queue", {
          params: { query: { branch_id: branchId, statuses: STATUSES[view], limit: 100 } },
        }),
      ),
    refetchInterval: 15_000,
    enabled: branchId !== "",
  });
