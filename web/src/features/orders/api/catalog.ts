import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { PosCatalog } from "@/lib/catalog-types";

/** The branch's selling catalog for a phone order; the key is the cashier's, so either screen's copy serves. */
export const orderCatalogQuery = (branchId: string) =>
  queryOptions({
    queryKey: ["pos-catalog", branchId] as const,
    queryFn: () =>
      unwrapApi(apiClient.GET<PosCatalog>("/api/v1/store/pos/catalog", { params: { query: { branch_id: branchId } } })),
    staleTime: 60_000,
  });
