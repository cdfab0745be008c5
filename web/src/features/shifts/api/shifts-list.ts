import { keepPreviousData, queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapList } from "@/lib/api/client";
import type { DateRange } from "@/utils/dates";

/** One row of the back office's shifts list. */
export interface ShiftRow {
  id: string;
  number: number | string;
  register_name?: string | null;
  opened_by_name?: string | null;
  opened_at?: string | null;
  expected_cash_amount?: number | null;
  variance_amount?: number | null;
  status: string;
}

export type ShiftStatusFilter = "all" | "open" | "closed";

/** The list's query: a period and a status only when chosen. */
export function shiftsListParams(branchId: string, period: DateRange | null, status: ShiftStatusFilter, page: number, size: number) {
  return {
    branch_id: branchId,
    limit: size,
    offset: page * size,
    from: period?.from,
    to: period?.to,
    status: status === "all" ? undefined : status,
  };
}

export function shiftsListQuery(branchId: string, period: DateRange | null, status: ShiftStatusFilter, page: number, size: number) {
  return queryOptions({
    queryKey: ["shifts", branchId, period, status, page, size] as const,
    queryFn: () =>
      unwrapList(
        apiClient.GET<ShiftRow[]>("/api/v1/store/pos/shifts", { params: { query: shiftsListParams(branchId, period, status, page, size) } }),
      ),
    enabled: branchId !== "",
    placeholderData: keepPreviousData,
  });
}
