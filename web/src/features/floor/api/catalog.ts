import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { PosCatalog } from "@/lib/catalog-types";
import { floorKeys } from "./keys";

export const menuQuery = (branchId: string) =>
  queryOptions({
    queryKey: floorKeys.catalog(branchId),
    queryFn: () =>
      unwrapApi(apiClient.GET<PosCatalog>("/api/v1/store/pos/catalog", { params: { query: { branch_id: branchId } } })),
    staleTime: 60_000,
    enabled: branchId !== "",
  });
