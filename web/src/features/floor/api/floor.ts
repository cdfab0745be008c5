import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { FloorEntry } from "../types";
import { floorKeys } from "./keys";

/** Every table of the branch with its open tab; polled so that other waiters' work shows up. */
export const floorQuery = (branchId: string) =>
  queryOptions({
    queryKey: floorKeys.floor(branchId),
    queryFn: () =>
      unwrapApi(apiClient.GET<FloorEntry[]>("/api/v1/store/floor", { params: { query: { branch_id: branchId } } })).then((r) =>
        Array.isArray(r) ? r.filter((e) => e && e.table) : [],
      ),
    enabled: branchId !== "",
    refetchInterval: 8_000,
  });
