import { keepPreviousData, queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapList } from "@/lib/api/client";
import type { DateRange } from "@/utils/dates";
import type { Movement } from "../types";

export interface MovementsFilter {
  branchId: string;
  period: DateRange | null;
  type: string;
  page: number;
  pageSize: number;
}

export function fetchMovements(f: MovementsFilter) {
  return unwrapList(
    apiClient.GET<Movement[]>("/api/v1/store/inventory/movements", {
      params: {
        query: {
          branch_id: f.branchId,
          limit: f.pageSize,
          offset: f.page * f.pageSize,
          from: f.period?.from,
          to: f.period?.to,
          type: f.type === "all" ? undefined : f.type,
        },
      },
    }),
  );
}

export const movementsQuery = (f: MovementsFilter) =>
  queryOptions({
    queryKey: ["movements", f.branchId, f.period ? `${f.period.from}..${f.period.to}` : null, f.type, f.page, f.pageSize],
    queryFn: () => fetchMovements(f),
    enabled: f.branchId !== "",
    placeholderData: keepPreviousData,
  });
