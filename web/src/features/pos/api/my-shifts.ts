import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";

export interface OpenShift {
  id: string;
  branch_id: string;
  number?: number | string | null;
}

/** The signed-in user's open shifts. */
export const myShiftsQuery = queryOptions({
  queryKey: ["my-shifts"],
  queryFn: async () => {
    const list = await unwrapApi(apiClient.GET<OpenShift[]>("/api/v1/store/pos/shifts/mine"));
    return Array.isArray(list) ? list : [];
  },
});
