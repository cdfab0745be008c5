import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { DeliveryJob } from "../courier-rules";

const jobs = (query: Record<string, string | number | boolean>) =>
  unwrapApi(apiClient.GET<DeliveryJob[]>("/api/v1/store/delivery/jobs", { params: { query } }));

/** The courier's own jobs still to work on. */
export const activeJobsQuery = queryOptions({
  queryKey: ["jobs", "active"] as const,
  queryFn: () => jobs({ mine: true, limit: 50 }),
  refetchInterval: 20_000,
});

/** What the courier has delivered, for today's figures. */
export const deliveredJobsQuery = queryOptions({
  queryKey: ["jobs", "delivered"] as const,
  queryFn: () => jobs({ mine: true, statuses: "delivered", limit: 100 }),
  refetchInterval: 60_000,
});
