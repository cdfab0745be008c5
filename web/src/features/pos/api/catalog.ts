import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { PosCatalog } from "@/lib/catalog-types";
import { readCatalog } from "@/lib/catalog-read";

export const posCatalogKey = (branchId: string) => ["pos-catalog", branchId] as const;

/**
 * The branch's catalog with stock; fresh for five minutes, fetched again after every sale. Read
 * again over the one shown, it keeps the products that did not change, and the tiles and code
 * index with them, and never holds the screen while it reads.
 */
export const posCatalogQuery = (branchId: string) =>
  queryOptions({
    queryKey: posCatalogKey(branchId),
    queryFn: async ({ client, queryKey }) => {
      const text = await unwrapApi(apiClient.GETText("/api/v1/store/pos/catalog", { params: { query: { branch_id: branchId } } }));
      return readCatalog(text ?? "", client.getQueryData<PosCatalog>(queryKey));
    },
    // What the reader kept is already shared; comparing 30,000 products again would hold the screen.
    structuralSharing: false,
    staleTime: 300_000,
  });
