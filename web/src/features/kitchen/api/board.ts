import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Board } from "../types";
import { kitchenKeys } from "./keys";

export const boardQuery = (branchId: string) =>
  queryOptions({
    queryKey: kitchenKeys.board(branchId),
    queryFn: () => unwrapApi(apiClient.GET<Board>("/api/v1/store/kitchen/board", { params: { query: { branch_id: branchId } } })),
    enabled: branchId !== "",
    refetchInterval: 4_000,
  });
