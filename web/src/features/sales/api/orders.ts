import { keepPreviousData, queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { OrderRow } from "../types";

export interface OrdersFilter {
  branchId: string;
  from: string;
  to: string;
  number: number | undefined;
  page: number;
  pageSize: number;
}

export function fetchOrders(f: OrdersFilter): Promise<{ items?: OrderRow[] | null; total?: number | null }> {
  return unwrapApi(
    apiClient.GET<{ items?: OrderRow[] | null; total?: number | null }>("/api/v1/store/orders", {
      params: {
        query: { branch_id: f.branchId, from: f.from, to: f.to, limit: f.pageSize, offset: f.page * f.pageSize, number: f.number },
      },
    }),
  );
}

export const ordersQuery = (f: OrdersFilter) =>
  queryOptions({
    queryKey: ["orders", f.branchId, f.from, f.to, f.number ?? null, f.page, f.pageSize],
    queryFn: () => fetchOrders(f),
    enabled: f.branchId !== "",
    placeholderData: keepPreviousData,
  });
