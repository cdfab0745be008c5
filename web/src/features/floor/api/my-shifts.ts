import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import { floorKeys } from "./keys";

export interface MyShift {
  id: string;
  branch_id: string;
}

/** The user's open shifts; the tab is paid into the one of its branch. */
export const myShiftsQuery = queryOptions({
  queryKey: floorKeys.myShifts,
  queryFn: () =>
    unwrapApi(apiClient.GET<MyShift[]>("/api/v1/store/pos/shifts/mine")).then((r) => (Array.isArray(r) ? r.filter(Boolean) : [])),
});
