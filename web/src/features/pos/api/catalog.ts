import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { PosCatalog } from "@/lib/catalog-types";

export const posCatalogKey = (branchId: string) => ["pos-catalog", branchId] as const;

/** The branch's catalog with stock; fresh for five minutes, fetched again after every sale. */
export const posCatalogQuery = (branchId: string) =>
  queryOptions({
    queryKey: posCatalogKey(branchId),
    queryFn: () =>
      unwrapApi(apiClient.GET<PosCatalog>("/api/v1/store/pos/catalog", { params: { query: { branch_id: branchId } } })),
    staleTime: 300_000,
  });
