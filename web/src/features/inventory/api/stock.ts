import { keepPreviousData, queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapList } from "@/lib/api/client";
import type { StockRow } from "../types";

export interface StockFilter {
  branchId: string;
  search: string;
  lowOnly: boolean;
  page: number;
  pageSize: number;
}

export function fetchStock(f: StockFilter) {
  const q = f.search.trim();
  return unwrapList(
    apiClient.GET<StockRow[]>("/api/v1/store/inventory", {
      params: {
        query: { branch_id: f.branchId, limit: f.pageSize, offset: f.page * f.pageSize, low_only: f.lowOnly, q: q === "" ? undefined : q },
      },
    }),
  );
}

export const stockQuery = (f: StockFilter) =>
  queryOptions({
    queryKey: ["stock", f.branchId, f.search.trim(), f.lowOnly, f.page, f.pageSize],
    queryFn: () => fetchStock(f),
    enabled: f.branchId !== "",
    placeholderData: keepPreviousData,
  });
